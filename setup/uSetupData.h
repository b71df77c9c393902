#pragma once
// Where the running setup takes its forms and its product from: the block appended to its own file
// when there is one, otherwise the forms linked into it and the default product.
#include <string>

#include "product/ProductDescription.h"
#include "stored/AppendedBlock.h"

namespace pck {

enum class TSetupSource {
    BuiltIn,   // nothing appended: the linked-in forms and the default product
    Appended,  // an intact block: its forms replace the linked-in ones
    Damaged,   // bytes after the image that are not an intact block, or unreadable own file
};

// The message for a damaged setup.
inline constexpr const char* DamagedSetupMessage =
    "This setup is damaged: the data it carries is not intact, so nothing can be installed from it. "
    "Please get a new copy of the setup.";

// The setup data of the program, kept for the program's life: the forms registered from it point
// into its bytes.
class TSetupDataSource {
public:
    // Examines the program file (the given name, or the running program's own file when empty) and,
    // when it carries an intact block, registers the block's forms as the form resources and takes
    // its product description. Never raises: a failure is Damaged, with Problem telling why.
    explicit TSetupDataSource(const std::string& ProgramFile = "");
    TSetupDataSource(const TSetupDataSource&) = delete;
    TSetupDataSource& operator=(const TSetupDataSource&) = delete;

    TSetupSource Source() const { return FSource; }
    const std::string& Problem() const { return FProblem; }
    const TProductDescription& Product() const { return FProduct; }

private:
    TSetupSource FSource = TSetupSource::BuiltIn;
    std::string FProblem;
    TSetupData FData;
    TProductDescription FProduct;
};

}  // namespace pck
