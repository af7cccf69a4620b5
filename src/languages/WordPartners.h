#pragma once
// Word partners: words that mean the same for finding files ("facture", "invoice", "bill"), from the
// packs' everyday nouns and the user's own pairs. The map is symmetric and its lists keep the order
// in which partners were added, so one set of packs and pairs always gives the same map.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "languages/Languages.h"

namespace zarvo::Languages {

// Each word to its partners, without duplicates and never the word itself.
using WordPartners = std::unordered_map<std::string, std::vector<std::string>>;
using WordPair = std::pair<std::string, std::string>;

// The packs' noun pairs, pack by pack and noun by noun in code-point order, then `mine`, each pair
// added both ways.
WordPartners buildPairs(const Packs& packs, const std::vector<WordPair>& mine);

}  // namespace zarvo::Languages
