#pragma once
// The class registry: what form streaming knows of the component classes.
//
// Every class that can appear in a form stream is registered once, by name, with its parent class,
// a factory (absent for classes that are only ever a form's root) and, per class:
//
//  - published properties: a name (case-insensitive; dotted names such as "Font.Height" or
//    "Items.Strings" are registered as they are written), a setter taking a TValue, and optionally a
//    getter (needed only to write the property) and a "stored" test (write only when it says so);
//  - event properties ("OnClick"): a setter taking the bound handler (a std::function of the event's
//    exact type, held in a std::any); they are read, never written;
//  - published methods (the handlers a form offers, "btnCancelClick"): a binder that, given the form
//    object, yields the handler as a std::function of the method's exact signature;
//  - published fields (the form's members that point to its parts, "lblFilename"): a binder that
//    stores a freshly read component into the form object.
//
// Lookup walks from a class to its parents, so a class inherits what its ancestors registered; a name
// registered again in a subclass hides the parent's. The typed helpers below cover the usual cases:
//
//   RegisterClass<TButton>("TButton", "TWinControl")
//       .Property<TButton, std::string>("Caption", [](TButton& b, std::string v) { b.SetCaption(v); },
//                                       [](const TButton& b) { return b.Caption(); })
//       .Property<TButton, int32_t>("Font.Height", ...)
//       .Event<TButton>("OnClick", &TButton::OnClick);             // member: TNotifyEvent OnClick
//   RegisterClass("TfrmProgress", "TForm")                         // a root only: no factory
//       .Method<TfrmProgress>("btnCancelClick", &TfrmProgress::btnCancelClick)
//       .Field<TfrmProgress>("lblFilename", &TfrmProgress::lblFilename);   // member: TLabel*
//
// Property value types for the typed helper: bool, int32_t, int64_t, double, std::string (any string
// value), TIdent (an identifier), TIdentSet (a set), TBytes (binary), std::vector<std::string> (a list
// of strings), TValue (anything, checked by the setter itself).
//
// Registration happens at start-up (static initialisers or an explicit call before the first form is
// read); the registry is not thread-safe, like the rest of the user-interface layer.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/os/Exceptions.h"
#include "platform/classes/FormValue.h"

namespace pck {

// A registry lookup that failed: unknown class, property, method.
class EClassNotFound : public Exception {
public:
    using Exception::Exception;
};

// Property value wrappers for the typed helpers.
struct TIdent {
    std::string Name;
};
struct TIdentSet {
    std::vector<std::string> Names;
};
struct TBytes {
    std::string Data;
};

using TComponentFactory = std::function<TComponent*(TComponent* owner)>;
using TPropSetter = std::function<void(TComponent& instance, const TValue& value)>;
using TPropGetter = std::function<TValue(const TComponent& instance)>;
using TPropStored = std::function<bool(const TComponent& instance)>;
// Assigns a handler (a std::function<Sig> in a std::any, or an empty std::any to clear) to an event.
using TEventSetter = std::function<void(TComponent& instance, const std::any& handler)>;
// Yields the published method bound to the given form object, as a std::function<Sig> in a std::any.
using TMethodBinder = std::function<std::any(TComponent& root)>;
// Stores a component (just read from the form stream) into the form object's field.
using TFieldBinder = std::function<void(TComponent& root, TComponent* component)>;

struct TPropInfo {
    std::string Name;
    TPropSetter Set;
    TPropGetter Get;    // may be empty: the property is then never written
    TPropStored Stored;  // may be empty: always stored (when there is a getter)
    TEventSetter SetEvent;  // set for event properties instead of Set
    bool IsEvent() const { return static_cast<bool>(SetEvent); }
};

struct TMethodInfo {
    std::string Name;
    TMethodBinder Bind;
    const std::type_info* Signature = nullptr;  // the std::function type Bind yields
};

struct TFieldInfo {
    std::string Name;
    TFieldBinder Bind;
};

// Conversion between TValue and the typed helpers' value types (raise EPropertyValueError).
template <class V>
V FromValue(const TValue& value);
template <class V>
TValue ToValue(const V& value);
#define PCK_VALUE_CONVERSION(V)                \
    template <>                                \
    V FromValue<V>(const TValue& value);       \
    template <>                                \
    TValue ToValue<V>(const V& value);
PCK_VALUE_CONVERSION(bool)
PCK_VALUE_CONVERSION(int32_t)
PCK_VALUE_CONVERSION(int64_t)
PCK_VALUE_CONVERSION(double)
PCK_VALUE_CONVERSION(std::string)
PCK_VALUE_CONVERSION(TIdent)
PCK_VALUE_CONVERSION(TIdentSet)
PCK_VALUE_CONVERSION(TBytes)
PCK_VALUE_CONVERSION(std::vector<std::string>)
PCK_VALUE_CONVERSION(TValue)
#undef PCK_VALUE_CONVERSION

class TClassInfo {
public:
    TClassInfo(std::string name, const TClassInfo* parent, TComponentFactory factory)
        : name_(std::move(name)), parent_(parent), factory_(std::move(factory)) {}

    const std::string& ClassName() const { return name_; }
    const TClassInfo* Parent() const { return parent_; }
    // Whether this class is the named one or derives from it (names case-insensitive).
    bool InheritsFrom(const std::string& className) const;
    bool CanCreate() const { return static_cast<bool>(factory_); }
    // Creates an instance with the given owner; raises EClassNotFound when the class has no factory.
    TComponent* Create(TComponent* owner) const;

    // Raw registration.
    TClassInfo& AddProperty(TPropInfo info);
    TClassInfo& AddMethod(TMethodInfo info);
    TClassInfo& AddField(TFieldInfo info);

    // Lookup along the parent chain, case-insensitive; null when absent.
    const TPropInfo* FindProperty(const std::string& name) const;
    const TMethodInfo* FindMethod(const std::string& name) const;
    const TFieldInfo* FindField(const std::string& name) const;
    // The properties that can be written (with a getter): ancestors' first, each in registration
    // order; a property hidden by a subclass appears once, at its first place.
    std::vector<const TPropInfo*> WritableProperties() const;

    // Typed helpers: T is the registered class (the instance is cast to it, checked), V a value type.
    template <class T, class V, class Setter>
    TClassInfo& Property(const std::string& name, Setter set) {
        return AddProperty({name, MakeSetter<T, V>(name, std::move(set)), {}, {}, {}});
    }
    template <class T, class V, class Setter, class Getter>
    TClassInfo& Property(const std::string& name, Setter set, Getter get, TPropStored stored = {}) {
        TPropGetter getter = [name, get](const TComponent& c) -> TValue {
            return ToValue<V>(get(Cast<const T>(c, name)));
        };
        return AddProperty({name, MakeSetter<T, V>(name, std::move(set)), std::move(getter), std::move(stored), {}});
    }
    // An event property held as a std::function member of T.
    template <class T, class Sig>
    TClassInfo& Event(const std::string& name, std::function<Sig> T::*member) {
        TEventSetter setter = [name, member](TComponent& c, const std::any& handler) {
            T& instance = Cast<T>(c, name);
            if (!handler.has_value()) {
                instance.*member = nullptr;
                return;
            }
            const auto* fn = std::any_cast<std::function<Sig>>(&handler);
            if (!fn) throw EPropertyValueError("the handler does not fit the event " + name);
            instance.*member = *fn;
        };
        return AddProperty({name, {}, {}, {}, std::move(setter)});
    }
    // A published method of a form class T.
    template <class T, class R, class... A>
    TClassInfo& Method(const std::string& name, R (T::*method)(A...)) {
        using Fn = std::function<R(A...)>;
        TMethodBinder binder = [name, method](TComponent& root) -> std::any {
            T* self = &Cast<T>(root, name);
            return Fn([self, method](A... args) -> R { return (self->*method)(std::forward<A>(args)...); });
        };
        return AddMethod({name, std::move(binder), &typeid(Fn)});
    }
    // A published field of a form class T that points to one of its parts.
    template <class T, class C>
    TClassInfo& Field(const std::string& name, C* T::*member) {
        TFieldBinder binder = [name, member](TComponent& root, TComponent* component) {
            C* part = dynamic_cast<C*>(component);
            if (component && !part)
                throw EPropertyValueError("the component " + name + " is not of the field's class");
            Cast<T>(root, name).*member = part;
        };
        return AddField({name, std::move(binder)});
    }

private:
    template <class T, class Base>
    static T& Cast(Base& c, const std::string& what) {
        T* p = dynamic_cast<T*>(&c);
        if (!p) throw EPropertyValueError(what + " is not available on a " + c.ClassName());
        return *p;
    }
    template <class T, class V, class Setter>
    static TPropSetter MakeSetter(const std::string& name, Setter set) {
        return [name, set = std::move(set)](TComponent& c, const TValue& value) {
            set(Cast<T>(c, name), FromValue<V>(value));
        };
    }

    std::string name_;
    const TClassInfo* parent_;
    TComponentFactory factory_;
    std::vector<TPropInfo> properties_;
    std::vector<TMethodInfo> methods_;
    std::vector<TFieldInfo> fields_;
};

class TClassRegistry {
public:
    static TClassRegistry& Instance();

    // Registers a class; the parent must be registered already (empty for none). Registering a name
    // again replaces nothing and returns the existing entry, so start-up code may run twice.
    TClassInfo& Register(const std::string& className, const std::string& parentName, TComponentFactory factory);
    // Null when absent (case-insensitive).
    const TClassInfo* Find(const std::string& className) const;
    // Raises EClassNotFound "Class %s not found".
    const TClassInfo& Get(const std::string& className) const;
    TClassInfo* FindMutable(const std::string& className);

private:
    struct Less {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::map<std::string, std::unique_ptr<TClassInfo>, Less> classes_;
};

// Shorthands on the one registry. The typed form creates instances with new T(owner).
TClassInfo& RegisterClass(const std::string& className, const std::string& parentName,
                          TComponentFactory factory = {});
template <class T>
TClassInfo& RegisterClass(const std::string& className, const std::string& parentName) {
    return RegisterClass(className, parentName, [](TComponent* owner) -> TComponent* { return new T(owner); });
}
const TClassInfo* FindClass(const std::string& className);

// The registry entry of TComponent itself ("TComponent", no parent, with a factory), present from the
// start so that other classes can name it as their parent.
const TClassInfo& ComponentClassInfo();

}  // namespace pck
