/*
 * Registers TStoredData and TStoredFile with the class registry during static initialization,
 * giving TStoredFile a StoredData property through setter and getter lambdas.
 */
#include "stored/cStored.h"

#include "platform/classes/ClassRegistry.h"

namespace pck {

TStoredFile::TStoredFile(TComponent* AOwner) : TStoredData(AOwner) {}

void RegisterStoredComponents() {
    // Checking for the derived class makes repeated calls do nothing.
    if (FindClass("TStoredFile")) return;
    RegisterClass<TStoredData>("TStoredData", "TComponent");
    // StoredData is always written, also when empty: it has no default.
    RegisterClass<TStoredFile>("TStoredFile", "TStoredData")
        .Property<TStoredFile, std::string>(
            "StoredData", [](TStoredFile& c, const std::string& v) { c.SetStoredData(v); },
            [](const TStoredFile& c) { return c.StoredData(); });
}

namespace {
// Runs the registration while static objects are initialized.
[[maybe_unused]] const bool registered = (RegisterStoredComponents(), true);
}

}  // namespace pck
