#pragma once
// TComponent: the base of every component. A component may have an owner, which destroys it; it has a
// name, a state (loading, reading, designing, destroying), a hook to define extra properties for form
// streaming, and Loaded, called once a form resource has been read into it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pck {

class TFiler;

enum TComponentStateFlag : uint32_t {
    csLoading = 0x01,
    csReading = 0x02,
    csDesigning = 0x04,
    csDestroying = 0x08,
};

class TComponent {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
    // The owned component with this name (case-insensitive), or null.
    TComponent* FindComponent(const std::string& name) const;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    uint32_t ComponentState() const { return state_; }
    bool HasState(TComponentStateFlag flag) const { return (state_ & flag) != 0; }
    void SetState(TComponentStateFlag flag) { state_ |= flag; }
    void ClearState(TComponentStateFlag flag) { state_ &= ~static_cast<uint32_t>(flag); }

    // Where the form designer placed a component that has no window of its own; form streams carry
    // it as the pseudo-properties "Left" and "Top" (16 bits each, written only when not zero).
    int DesignLeft() const { return designLeft_; }
    int DesignTop() const { return designTop_; }
    void SetDesignLeft(int value) { designLeft_ = static_cast<int16_t>(value); }
    void SetDesignTop(int value) { designTop_ = static_cast<int16_t>(value); }

    // Declares the properties that form streaming handles besides the published ones and the design
    // position, which the reader and writer declare themselves. Overrides call the base first.
    virtual void DefineProperties(TFiler& filer);
    // Called after the component's properties were read from a form resource; clears csLoading.
    virtual void Loaded();
    // The class name under which form streaming and the class registry know the component.
    virtual std::string ClassName() const { return "TComponent"; }

    // The parent in the form's nesting, as opposed to the owner. A component read from a form stream
    // gets the component it was nested in through SetParentComponent (controls take it as their
    // parent window); plain components ignore it.
    virtual void SetParentComponent(TComponent* value);
    virtual TComponent* GetParentComponent() const { return nullptr; }
    // The components that form streaming writes nested in this one. By default a root writes the
    // components it owns that have no parent component; others write none.
    virtual void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const;

    // Takes or gives up ownership of a component.
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

private:
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> components_;
    std::string name_;
    uint32_t state_ = 0;
    int16_t designLeft_ = 0;
    int16_t designTop_ = 0;
};

}  // namespace pck
