#include "platform/classes/FormResources.h"


#include <map>

#include "platform/classes/Component.h"
#include "platform/classes/FormReader.h"
#include "platform/os/ProgramResources.h"
#include "platform/os/TextCompare.h"

namespace pck {

namespace {

struct Less {
    bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};

// Built on first use: the embedded forms register themselves from static initialisers.
std::map<std::string, TFormResource, Less>& Resources() {
    static auto* resources = new std::map<std::string, TFormResource, Less>;
    return *resources;
}

}  // namespace

bool RegisterFormResource(const uint8_t* data, size_t size) {
    TReader reader(data, size, "embedded form");
    reader.ReadSignature();
    std::string className = reader.ReadStr();
    if (className.empty()) reader.Error("the root component has no class name");
    Resources()[className] = TFormResource{className, data, size};
    return true;
}

const TFormResource* FindFormResource(const std::string& className) {
    auto it = Resources().find(className);
    if (it != Resources().end()) return &it->second;
    // A Windows program carries its forms as resources of the system's own kind, named after the
    // class; one is taken in like an embedded form when it is first asked for.
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!FindProgramResource(className, data, size)) return nullptr;
    RegisterFormResource(data, size);
    it = Resources().find(className);
    return it == Resources().end() ? nullptr : &it->second;
}

void ReadFormResource(TComponent& root) {
    std::string className = root.ClassName();
    const TFormResource* resource = FindFormResource(className);
    if (!resource) throw EResNotFound("Resource " + className + " not found");
    ReadComponentFromBytes(resource->Data, resource->Size, root, className);
}

}  // namespace pck
