/*
 * Compiles a parsed text form into a binary form in memory, and CompileFormFile writes it to disk
 * through a temporary file beside the output. CompileForm registers the stored data classes, then
 * a Compiler walks the node tree. Ordinary nodes are written as they are. A stored data component
 * below the root is instead built as a live component in designing state, given its StoredData
 * file, and written from that object. Each file read along the way is listed in Inputs, starting
 * with the text form, and failures are raised as exceptions that name the form file and the
 * component.
 */
#include "tools/formc/FormCompiler.h"

#include <cstdio>
#include <memory>

#include "platform/classes/ClassRegistry.h"
#include "platform/classes/FormReader.h"
#include "platform/classes/FormWriter.h"
#include "platform/classes/Streams.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "stored/cStored.h"

namespace pck {

namespace {

// Messages that a component shows while the compiler designs it become errors.
class TCollectingMessageBox : public TMessageBoxHandler {
public:
    // Each message is kept and answered with IDOK, so a component that asks a question carries on
    // as if it were confirmed; DesignStoredData then turns the first kept message into an error.
    int Show(const std::string& text, const std::string&, unsigned) override {
        messages.push_back(text);
        return IDOK;
    }
    std::vector<std::string> messages;
};

// Empty values and values whose first character is a path delimiter come back unchanged. Any other
// value is joined to DataDir, or to the text form's folder when DataDir is empty; e.g. "data.bin"
// with DataDir "res" becomes "res" plus a delimiter plus "data.bin".
std::string ResolveDataPath(const std::string& value, const std::string& formFile, const TFormCompileOptions& options) {
    if (value.empty() || IsPathDelimiter(value[0])) return value;
    std::string base = options.DataDir.empty() ? ExtractFilePath(formFile) : IncludeTrailingPathDelimiter(options.DataDir);
    return base + value;
}

// Holds formFile and options by reference, so it must not outlive CompileForm's arguments. Run
// moves result_ out, so each Compiler serves a single Run.
class Compiler {
public:
    Compiler(const std::string& formFile, const TFormCompileOptions& options) : formFile_(formFile), options_(options) {}

    TFormCompileResult Run(const TFormNode& form) {
        result_.Inputs.push_back(formFile_);
        TMemoryStream out;
        TWriter writer(out);
        // The signature must precede the root node in the stream.
        writer.WriteSignature();
        // Depth 0 marks the root, which is always written as a plain tree, even when its class
        // derives from TStoredData.
        WriteNode(writer, form, 0);
        result_.Binary = std::move(out.Bytes());
        return std::move(result_);
    }

private:
    // Recurses through WriteFormTree's child callback with depth + 1; a node whose class is not
    // registered (info is null) is written as a plain tree node.
    void WriteNode(TWriter& writer, const TFormNode& node, int depth) {
        const TClassInfo* info = FindClass(node.ClassName);
        if (depth > 0 && info && info->InheritsFrom("TStoredData")) {
            DesignStoredData(writer, node);
            return;
        }
        WriteFormTree(writer, node, [&](const TFormNode& child) { WriteNode(writer, child, depth + 1); });
    }

    // Reads the component as a form would (the file name is not taken while loading), then assigns
    // StoredData the way the designer does, and writes the component as it now is.
    void DesignStoredData(TWriter& writer, const TFormNode& node) {
        // Names the component in messages by its Name, or by its class name when it has none.
        std::string what = formFile_ + ": " + (node.Name.empty() ? node.ClassName : node.Name);
        if (!node.Children.empty()) throw Exception(what + ": a stored data component cannot hold components");
        // The node is wrapped in a bare TComponent container, so the reader loads it as an owned
        // child, the way a form's components are loaded.
        TFormNode container;
        container.ClassName = "TComponent";
        container.Children.push_back(node);
        TMemoryStream mini;
        TWriter miniWriter(mini);
        miniWriter.WriteSignature();
        WriteFormTree(miniWriter, container);
        // The owner is put in designing state before reading; the child gets the same state before
        // StoredData is assigned.
        TComponent designer(nullptr);
        designer.SetState(csDesigning);
        ReadComponentFromBytes(mini.Bytes().data(), mini.Bytes().size(), designer, formFile_);
        // Index 0 is the only child, since the container holds exactly this one node.
        auto* component = dynamic_cast<TStoredData*>(designer.Components(0));
        if (!component) throw Exception(what + ": not a stored data component");
        component->SetState(csDesigning);

        const TNamedValue* stored = node.FindProperty("StoredData");
        // A StoredData that is missing, not a string or empty leaves the component as read, and no
        // data file is added to Inputs.
        if (stored && stored->Value.kind == TValue::Kind::String && !stored->Value.Str.empty()) {
            std::string path = ResolveDataPath(stored->Value.Str, formFile_, options_);
            // The path is recorded before the load is attempted.
            result_.Inputs.push_back(path);
            auto messages = std::make_shared<TCollectingMessageBox>();
            {
                // Message boxes go to the collector only within this block, while SetStoredData
                // runs.
                TMessageBoxScope scope(messages);
                component->SetStoredData(path);
            }
            if (!messages->messages.empty())
                throw Exception(what + ": StoredData " + path + ": " + messages->messages.front());
            // The load counts as failed unless the buffer holds exactly as many bytes as the file.
            if (FileSizeOf(path) != component->BufferSize())
                throw Exception(what + ": cannot read the stored data file " + path);
        }
        // Written from the live component, so the binary carries what SetStoredData loaded rather
        // than the node's text properties.
        writer.WriteComponent(*component);
    }

    const std::string& formFile_;
    const TFormCompileOptions& options_;
    TFormCompileResult result_;
};

}  // namespace

// Registration comes first so that FindClass in WriteNode can recognise the stored data classes.
TFormCompileResult CompileForm(const TFormNode& form, const std::string& formFile, const TFormCompileOptions& options) {
    RegisterStoredComponents();
    return Compiler(formFile, options).Run(form);
}

TFormCompileResult CompileFormFile(const std::string& inputFile, const std::string& outputFile,
                                   const TFormCompileOptions& options) {
    TFormNode form = ReadTextFormFile(inputFile);
    TFormCompileResult result = CompileForm(form, inputFile, options);
    // The bytes go to OUTPUT.part and are renamed afterwards, so an existing output is only ever
    // replaced by a complete file.
    std::string partial = outputFile + ".part";
    {
        // The inner block closes the stream before the rename below.
        TFileStream out(partial, fmCreate);
        // A short write deletes the partial file and raises, leaving outputFile untouched.
        if (out.Write(result.Binary.data(), static_cast<int32_t>(result.Binary.size())) !=
            static_cast<int32_t>(result.Binary.size())) {
            DeleteFile(partial);
            throw EInOutError(0, "Cannot write to file " + partial);
        }
    }
    // If the rename fails, the partial file is deleted and the OS error is raised with the
    // output's name.
    if (std::rename(ToNativePath(partial).c_str(), ToNativePath(outputFile).c_str()) != 0) {
        DeleteFile(partial);
        RaiseLastOSError("Cannot create file", outputFile);
    }
    return result;
}

}  // namespace pck
