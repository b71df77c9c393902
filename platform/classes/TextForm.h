#pragma once
// Form trees: a form as plain data (class and component names, properties as values, nested
// components), with the text form parser and the tree's binary reading and writing. The form
// compiler turns text forms into binary ones through a tree; tests compare forms as trees.
//
// The text form format:
//   object frmProgress: TfrmProgress        (or "object TClass" for a component without name)
//     Caption = 'Progress'                  strings in single quotes ('' for a quote), #nn for
//     Font.Height = -11                     characters, joined without space or with '+'
//     Font.Style = [fsBold]                 sets in [ ], identifiers, True/False, nil
//     Items.Strings = ('English' 'Spanish') lists in ( )
//     Picture.Data = { 0A0B0C }             binary in { hex }
//     Ratio = 1.5                           numbers: decimal, $hex, floats (suffix s, c, d for
//     object lblFilename: TLabel             single, currency, date); collections in < item ... end >
//     end
//   end
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classes/FormValue.h"

namespace pck {

class TWriter;

struct TFormNode {
    std::string ClassName;
    std::string Name;
    std::vector<TNamedValue> Properties;
    std::vector<TFormNode> Children;

    // The property of that name (case-insensitive), or null.
    const TNamedValue* FindProperty(const std::string& name) const;
    bool operator==(const TFormNode& other) const = default;
};

// Parses a text form. Raises EFormError "<fileName>(<line>): <what>" on a syntax error.
TFormNode ParseTextForm(std::string_view text, const std::string& fileName);
// Reads a text form file (EInOutError when it cannot be read) and parses it.
TFormNode ReadTextFormFile(const std::string& fileName);

// Reads a binary form (signature included) as a tree, without the class registry. Raises EFormError
// naming formName on a damaged stream.
TFormNode ReadFormTree(const void* data, size_t size, const std::string& formName);
// Writes the node and everything nested in it (no signature: see TWriter::WriteSignature). With
// writeChild, the nested nodes are handed to it instead.
void WriteFormTree(TWriter& writer, const TFormNode& node,
                   const std::function<void(const TFormNode&)>& writeChild = {});

}  // namespace pck
