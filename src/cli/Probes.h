#pragma once
// Developer modes that look at one stage of the search from a terminal: typed queries, the plan a
// description becomes, the plain pipeline beside the model, a question to the model, and the
// language packs in use. Each prints its report on standard output and answers the exit status.

#include <string>
#include <vector>

namespace zarvo::Probes {

int queries(const std::vector<std::string>& texts);
int describe(const std::vector<std::string>& descriptions);
int compare(const std::vector<std::string>& descriptions);
int ask(const std::string& instructions, const std::string& prompt);
int languages();

}  // namespace zarvo::Probes
