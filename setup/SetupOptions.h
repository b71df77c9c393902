#pragma once
// The setup program's command line. Without arguments the program runs the conversation as it always
// did; the options let an administrator or a script choose the folder, answer the question, keep to
// the terminal or stay silent.
#include <optional>
#include <string>
#include <vector>

#include "product/ProductDescription.h"

namespace pck {

// The exit statuses: the installation completed, failed, or the user declined or cancelled it.
constexpr int SetupExitCompleted = 0;
constexpr int SetupExitFailed = 1;
constexpr int SetupExitCancelled = 2;

struct TSetupOptions {
    // Install here without the destination dialog.
    std::optional<std::string> Target;
    // Answer Yes to the install question.
    bool Accept = false;
    // No windows, no prompts, nothing on standard output; errors on standard error.
    bool Quiet = false;
    // The terminal even when a display is available.
    bool Text = false;
    // Append a log of the run to this file.
    std::optional<std::string> Log;
    // List the files the setup carries; check its data and packages. Then end.
    bool List = false;
    bool Check = false;
    bool Help = false;
    bool Version = false;
};

// nullopt with error set when the arguments are not understood or do not go together.
std::optional<TSetupOptions> ParseSetupOptions(const std::vector<std::string>& Args, std::string& Error);

std::string SetupUsage(const TProductDescription& Product);
std::string SetupVersionText(const TProductDescription& Product);

}  // namespace pck
