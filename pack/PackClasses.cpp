#include "pack/PackClasses.h"

#include <vector>

#include "pack/cPackLz.h"
#include "platform/classes/ClassRegistry.h"

namespace pck {

namespace {

const std::vector<const char*> kCompressModes{"Good", "Fast", "Auto"};
const std::vector<const char*> kPathOptions{"poNone", "poFullPath", "poRelative"};

template <class E>
E EnumFromValue(const TValue& v, const std::vector<const char*>& names, const char* property) {
    const std::string& name = v.AsIdent();
    for (size_t i = 0; i < names.size(); ++i)
        if (name == names[i]) return static_cast<E>(i);
    throw EPropertyValueError("\"" + name + "\" is not a valid value for " + property);
}

template <class E>
TValue EnumToValue(E e, const std::vector<const char*>& names) {
    auto i = static_cast<size_t>(e);
    return TValue::MakeIdent(i < names.size() ? names[i] : "");
}

}  // namespace

void RegisterPackComponents() {
    if (FindClass("TPackLz")) return;
    RegisterClass("TCustomPack", "TComponent")
        .AddProperty({"PathOption",
                      [](TComponent& c, const TValue& v) {
                          dynamic_cast<TCustomPack&>(c).PathOption =
                              EnumFromValue<TPathOption>(v, kPathOptions, "PathOption");
                      },
                      [](const TComponent& c) {
                          return EnumToValue(dynamic_cast<const TCustomPack&>(c).PathOption, kPathOptions);
                      },
                      {},
                      {}})
        .Event<TCustomPack>("OnProgress", &TCustomPack::OnProgress);
    RegisterClass<TPackLz>("TPackLz", "TCustomPack")
        .AddProperty({"CompressMode",
                      [](TComponent& c, const TValue& v) {
                          dynamic_cast<TPackLz&>(c).CompressMode =
                              EnumFromValue<TCompressMode>(v, kCompressModes, "CompressMode");
                      },
                      [](const TComponent& c) {
                          return EnumToValue(dynamic_cast<const TPackLz&>(c).CompressMode, kCompressModes);
                      },
                      {},
                      {}});
}

}  // namespace pck
