/*
 * Judges a measured figure against its reference by their ratio, prints the verdict to stdout and,
 * when an output file is configured, appends it there as a row. Both outputs take ratio and
 * verdict from ratioOf and holds, so they agree.
 */
#include "goal_table.h"

#include <cstdio>
#include <cstdlib>

namespace kr::bench {
namespace {

const char* boundText(Bound bound) {
  return bound == Bound::atMost ? "at most" : "at least";
}

void addToTable(const Goal& goal) {
  const char* path = std::getenv("KR_BENCH_GOALS");
  if (path == nullptr || *path == '\0') return;
  std::FILE* table = std::fopen(path, "a");
  if (table == nullptr) return;
  std::fprintf(table, "%s\t%.4g\t%.4g\t%s\t%.3f\t%s\t%.2f\t%s\n", goal.name.c_str(), goal.product,
               goal.reference, goal.unit.c_str(), ratioOf(goal), boundText(goal.bound), goal.limit,
               holds(goal) ? "yes" : "NO");
  std::fclose(table);
}

}  // namespace

double ratioOf(const Goal& goal) {
  return goal.product > 0 && goal.reference > 0 ? goal.product / goal.reference : 0;
}

bool holds(const Goal& goal) {
  const double ratio = ratioOf(goal);
  // A ratio of 0 marks a missing figure; without this test 0 <= limit would pass an at-most goal.
  if (ratio <= 0) return false;
  return goal.bound == Bound::atMost ? ratio <= goal.limit : ratio >= goal.limit;
}

void reportGoal(const Goal& goal) {
  std::printf("goal: %s: product %.4g %s, reference %.4g %s, ratio %.3f (%s %.2f): %s\n", goal.name.c_str(),
              goal.product, goal.unit.c_str(), goal.reference, goal.unit.c_str(), ratioOf(goal),
              boundText(goal.bound), goal.limit, holds(goal) ? "holds" : "DOES NOT HOLD");
  std::fflush(stdout);
  addToTable(goal);
}

bool standsForTheBenchmark(bool isAggregate, const std::string& aggregateName, std::int64_t repetitions) {
  // With 5 repetitions the single runs and the mean are refused and just the median counts.
  return isAggregate ? aggregateName == "median" : repetitions <= 1;
}

}  // namespace kr::bench
