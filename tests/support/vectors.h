#ifndef VD_TESTS_SUPPORT_VECTORS_H_
#define VD_TESTS_SUPPORT_VECTORS_H_

// The test vectors of testdata/ (its README says where each file comes from).

#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

namespace vd::tests {

// The path of `name` (a file, or a folder such as "eth_transaction_tests") in testdata/.
std::string VectorPath(std::string_view name);

// Parses the vector file `name`; the element lives as long as `parser`. Aborts the test
// binary on a missing or broken file, which is a broken checkout rather than a failure of
// the code under test.
simdjson::dom::element LoadVectors(simdjson::dom::parser& parser, std::string_view name);

// The names ("folder/file.json") of the files in the vector folder `folder`, sorted.
std::vector<std::string> VectorFiles(std::string_view folder);

}  // namespace vd::tests

#endif  // VD_TESTS_SUPPORT_VECTORS_H_
