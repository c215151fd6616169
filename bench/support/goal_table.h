// The goals of the benchmarks, gathered into the one table that ./scripts/bench prints at its
// end. A program prints each goal it checks as a line of its own output; when the environment
// variable KR_BENCH_GOALS names a file, the goal is also added to that file as one line of
// tab-separated fields: name, product, reference, unit, ratio, bound, limit, holds.
#pragma once

#include <cstdint>
#include <string>

namespace kr::bench {

enum class Bound { atMost, atLeast };

struct Goal {
  std::string name;  // what is compared, as the table shows it
  double product;    // the product's figure
  double reference;  // the reference's figure, or the budget the product's is held to
  std::string unit;  // of both figures
  Bound bound;       // product / reference must be at most, or at least, the limit
  double limit;
};

double ratioOf(const Goal& goal);
bool holds(const Goal& goal);
// Prints the goal and adds it to the table's file; a goal whose figures are missing (0 or
// less: the measurement could not be made) is reported as not holding.
void reportGoal(const Goal& goal);

// The median of a benchmark's repetitions is named after the benchmark plus "_median"; a run
// without repetitions has its own name. True for the runs whose figures stand for a benchmark.
bool standsForTheBenchmark(bool isAggregate, const std::string& aggregateName, std::int64_t repetitions);

}  // namespace kr::bench
