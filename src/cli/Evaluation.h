#pragma once
// The evaluation modes over a file of test searches: "--guesses" scores the first best guess,
// "--sidebyside" the plain pipeline ("Standard") beside the model's plan and guesses ("AI").
// Each prints its report on standard output and answers the exit status.

#include <string>
#include <vector>

namespace zarvo::Evaluation {

int guesses();
// `args`: the process arguments; an argument "2" picks the second file of test searches.
int sideBySide(const std::vector<std::string>& args);

}  // namespace zarvo::Evaluation
