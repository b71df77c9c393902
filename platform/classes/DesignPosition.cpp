/*
 * Declares a component's design position as two plain form properties, Left and Top, which both
 * the reader and the writer use.
 */
#include "platform/classes/DesignPosition.h"

#include "platform/classes/Component.h"
#include "platform/classes/Filer.h"
#include "platform/classes/FormReader.h"
#include "platform/classes/FormWriter.h"

namespace pck {

void DefineDesignPosition(TFiler& filer, TComponent& component) {
    TComponent* c = &component;
    // hasData is false when the coordinate is zero, so the writer leaves it out, while the reader
    // accepts the property either way.
    filer.DefineProperty(
        "Left", [c](TReader& reader) { c->SetDesignLeft(static_cast<int>(reader.ReadInteger())); },
        [c](TWriter& writer) { writer.WriteInteger(c->DesignLeft()); }, c->DesignLeft() != 0);
    filer.DefineProperty(
        "Top", [c](TReader& reader) { c->SetDesignTop(static_cast<int>(reader.ReadInteger())); },
        [c](TWriter& writer) { writer.WriteInteger(c->DesignTop()); }, c->DesignTop() != 0);
}

}  // namespace pck
