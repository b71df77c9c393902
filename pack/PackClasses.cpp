/*
 * Registers TCustomPack and TPackLz with the class registry so that form streams can set their
 * enumerations by name. EnumProperty builds the property: its setter stores the index of the
 * matching name and throws EPropertyValueError for an unknown one, and its getter maps the value
 * back, giving an empty identifier when out of range. The name lists are captured by reference,
 * which works because they live for the whole program.
 */
#include "pack/PackClasses.h"

#include <vector>

#include "pack/cPackLz.h"
#include "platform/classes/ClassRegistry.h"

namespace pck {

namespace {

// A name's index is its enumeration value, so each list must follow its enumeration's order.
const std::vector<const char*> kCompressModes{"Good", "Fast", "Auto"};
const std::vector<const char*> kPathOptions{"poNone", "poFullPath", "poRelative"};

// A published enumeration: its values by their names, in the order of the enumeration.
template <class C, class E>
TPropInfo EnumProperty(const char* Name, E C::*Member, const std::vector<const char*>& Names) {
    return {Name,
            [Name, Member, &Names](TComponent& c, const TValue& v) {
                const std::string& name = v.AsIdent();
                for (size_t i = 0; i < Names.size(); ++i)
                    if (name == Names[i]) {
                        dynamic_cast<C&>(c).*Member = static_cast<E>(i);
                        return;
                    }
                throw EPropertyValueError("\"" + name + "\" is not a valid value for " + Name);
            },
            [Member, &Names](const TComponent& c) {
                auto i = static_cast<size_t>(dynamic_cast<const C&>(c).*Member);
                return TValue::MakeIdent(i < Names.size() ? Names[i] : "");
            },
            {},
            {}};
}

}  // namespace

void RegisterPackComponents() {
    // If TPackLz is already known, nothing is registered again, so repeated calls do nothing.
    if (FindClass("TPackLz")) return;
    RegisterClass("TCustomPack", "TComponent")
        .AddProperty(EnumProperty("PathOption", &TCustomPack::PathOption, kPathOptions))
        .Event<TCustomPack>("OnProgress", &TCustomPack::OnProgress);
    RegisterClass<TPackLz>("TPackLz", "TCustomPack")
        .AddProperty(EnumProperty("CompressMode", &TPackLz::CompressMode, kCompressModes));
}

}  // namespace pck
