#pragma once
// Small component classes for the streaming tests: a control-like part with a parent, nested
// properties and an event, a plain component, and a form-like root with handlers and fields.
#include <functional>
#include <string>
#include <vector>

#include "platform/classes/ClassRegistry.h"
#include "platform/classes/Component.h"

namespace pck::test {

class TTestControl : public TComponent {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TTestControl"; }
    void SetParentComponent(TComponent* value) override { parent = value; }
    TComponent* GetParentComponent() const override { return parent; }
    void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const override {
        for (int i = 0; i < root->ComponentCount(); ++i)
            if (root->Components(i)->GetParentComponent() == this) proc(root->Components(i));
    }
    void Loaded() override {
        TComponent::Loaded();
        loadedCalls++;
        stateSeenInLoaded = ComponentState();
    }

    TComponent* parent = nullptr;
    int left = 0;
    std::string caption;
    int fontHeight = 0;
    bool visible = true;
    std::string align = "alNone";
    std::vector<std::string> styles;
    std::vector<std::string> items;
    double ratio = 0;
    int64_t big = 0;
    std::string picture;
    int loadedCalls = 0;
    uint32_t stateSeenInLoaded = 0xFFFF;
    uint32_t stateSeenInSetter = 0;
    std::function<void(TComponent*)> OnClick;
    std::function<void(TComponent*, int, bool&)> OnProgress;
};

// A root: published handlers and a field.
class TTestForm : public TComponent {
public:
    using TComponent::TComponent;
    std::string ClassName() const override { return "TTestForm"; }
    void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const override {
        for (int i = 0; i < ComponentCount(); ++i)
            if (!Components(i)->GetParentComponent() || Components(i)->GetParentComponent() == root)
                proc(Components(i));
    }
    void btnClick(TComponent* sender) { clicks.push_back(sender ? sender->Name() : ""); }
    void Progress(TComponent*, int percent, bool& cancel) { cancel = percent > 50; }

    std::vector<std::string> clicks;
    std::string caption;
    TTestControl* btnOk = nullptr;
};

// Registers the classes once (safe to call from every test).
void RegisterTestClasses();

}  // namespace pck::test
