/*
 * Decides the setup's source once, at construction. It reads the program file's appended block,
 * decodes it, parses the product description if there is one and registers each form, setting
 * Appended only when every step succeeds.
 */
#include "setup/uSetupData.h"

#include "platform/classes/FormResources.h"
#include "platform/os/ProgramFile.h"
#include "product/DescriptionText.h"

namespace pck {

TSetupDataSource::TSetupDataSource(const std::string& ProgramFile) {
    const std::string source = ProgramFile.empty() ? ProgramImageName() : ProgramFile;
    // Messages name the program's path rather than the system's alias for it.
    const std::string own = ProgramFile.empty() ? ProgramFileName() : ProgramFile;
    const std::string name = own.empty() ? source : own;
    try {
        TAppendedBlock block = ReadAppendedBlock(source);
        if (block.State == TAppendedState::Absent) return;
        // Damaged is set before the checks so every early return below leaves it; BuiltIn remains
        // only when nothing is appended.
        FSource = TSetupSource::Damaged;
        if (block.State == TAppendedState::Damaged) {
            FProblem = name + ": " + block.Problem;
            return;
        }
        if (!DecodeSetupData(block.Data.data(), block.Data.size(), FData, FProblem)) {
            FProblem = name + ": " + FProblem;
            return;
        }
        if (FData.HasDescription) {
            std::optional<TProductDescription> product = ParseProductDescription(FData.Description, FProblem);
            if (!product) {
                FProblem = name + ": " + FProblem;
                return;
            }
            FProduct = std::move(*product);
        }
        // The registered forms point into FData's bytes, which is why FData is a member kept as
        // long as this object.
        for (const std::vector<uint8_t>& form : FData.Forms) RegisterFormResource(form.data(), form.size());
        FSource = TSetupSource::Appended;
    } catch (const std::exception& e) {
        FSource = TSetupSource::Damaged;
        FProblem = e.what();
    }
}

}  // namespace pck
