#pragma once
// TStoredFile: the stored data component as placed on forms; it publishes StoredData, so that form
// streams carry the file's name besides its bytes.
#include "stored/lStored.h"

namespace pck {

class TStoredFile : public TStoredData {
public:
    explicit TStoredFile(TComponent* AOwner);
    std::string ClassName() const override { return "TStoredFile"; }
};

// Registers TStoredData and TStoredFile with the class registry (once; later calls do nothing). Call
// it before reading a form that holds stored data components.
void RegisterStoredComponents();

}  // namespace pck
