#pragma once
// Lists bound to a statement as one parameter: a JSON array text that the
// statement reads with SQLite's json_each ("x IN (SELECT value FROM
// json_each(?1))"), so that a set of any size takes one statement.

#include <cstdint>
#include <string>
#include <vector>

namespace core::index {

// The texts as a JSON array of strings.
std::string json_array_of_texts(const std::vector<std::string>& texts);

// The numbers as a JSON array of integers.
std::string json_array_of_integers(const std::vector<int64_t>& numbers);

}  // namespace core::index
