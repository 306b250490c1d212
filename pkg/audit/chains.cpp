#include "pkg/audit/chains.h"

#include <array>

namespace vd::audit {
namespace {

struct Row {
  std::string_view name, mainnet, testnet;
  ChainFamily family;
};

constexpr std::array<Row, 4> kChains = {{
    {"eth", "1", "11155111", ChainFamily::kEvm},
    {"base", "8453", "84532", ChainFamily::kEvm},
    {"bnb", "56", "97", ChainFamily::kEvm},
    {"btc", "0", "1", ChainFamily::kBitcoin},
}};

ChainInfo infoOf(const Row& row, bool testnet) {
  return {row.name, testnet ? row.testnet : row.mainnet, row.family};
}

}  // namespace

std::optional<ChainInfo> ChainOfId(std::string_view chain_id, bool testnet) {
  for (const Row& row : kChains) {
    if ((testnet ? row.testnet : row.mainnet) == chain_id) return infoOf(row, testnet);
  }
  return std::nullopt;
}

std::optional<ChainInfo> ChainNamed(std::string_view name, bool testnet) {
  for (const Row& row : kChains) {
    if (row.name == name) return infoOf(row, testnet);
  }
  return std::nullopt;
}

bool ChainHasId(std::string_view name, std::string_view chain_id) {
  for (const Row& row : kChains) {
    if (row.name == name) return row.mainnet == chain_id || row.testnet == chain_id;
  }
  return false;
}

}  // namespace vd::audit
