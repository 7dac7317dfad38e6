// A case and its floor timed side by side. Every benchmark iteration is one
// round: the case once and its floor once, in alternating order, each on
// this thread's CPU clock. A busy machine then disturbs both sides of the
// ratio in the same stretch of time, and the min and median over the rounds
// tell a quiet round from a disturbed one.
//
// Counters, for a floor named F (milliseconds per call):
//   ms_min, ms_median         the case
//   F_ms_min, F_ms_median     the floor
//   x_F_min                   min of the case over min of the floor
//   x_F_median                median of the per-round ratios (the target's
//                             figure)
//   rounds
// Google Benchmark's own time column is the case's thread CPU time.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cpu_clock.h"

namespace paired {

inline double minOf(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

inline double medianOf(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Result {
  std::vector<double> caseNs;
  std::vector<double> floorNs;
  double caseMin() const { return minOf(caseNs); }
  double caseMedian() const { return medianOf(caseNs); }
  double floorMin() const { return minOf(floorNs); }
  double floorMedian() const { return medianOf(floorNs); }
  double ratioMin() const { return floorMin() > 0 ? caseMin() / floorMin() : 0.0; }
  double ratioMedian() const {
    std::vector<double> ratios;
    for (size_t i = 0; i < caseNs.size() && i < floorNs.size(); ++i)
      if (floorNs[i] > 0) ratios.push_back(caseNs[i] / floorNs[i]);
    return medianOf(ratios);
  }
};

struct Floor {
  std::string name;
  std::function<void()> work;
};

// Sets the counters of rounds already timed (for cases whose rounds need
// work between the timed parts, which run() cannot leave out).
inline void report(benchmark::State& state, const std::vector<Result>& results, const std::vector<std::string>& names) {
  if (results.empty()) return;
  state.counters["ms_min"] = results[0].caseMin() / 1e6;
  state.counters["ms_median"] = results[0].caseMedian() / 1e6;
  for (size_t i = 0; i < results.size() && i < names.size(); ++i) {
    const std::string& name = names[i];
    state.counters[name + "_ms_min"] = results[i].floorMin() / 1e6;
    state.counters[name + "_ms_median"] = results[i].floorMedian() / 1e6;
    state.counters["x_" + name + "_min"] = results[i].ratioMin();
    state.counters["x_" + name + "_median"] = results[i].ratioMedian();
  }
  state.counters["rounds"] = static_cast<double>(results[0].caseNs.size());
}

inline void report(benchmark::State& state, const std::vector<Result>& results, const std::vector<Floor>& floors) {
  std::vector<std::string> names;
  for (const Floor& f : floors) names.push_back(f.name);
  report(state, results, names);
}

// Runs the rounds (one per benchmark iteration) and sets the counters, one
// set per floor, named after it. The order within a round turns every
// round, so that no side always runs on caches the other warmed. Register
// the benchmark with UseManualTime(). Returns one Result per floor.
inline std::vector<Result> run(benchmark::State& state, const std::function<void()>& work,
                               const std::vector<Floor>& floors) {
  std::vector<Result> results(floors.size());
  const size_t sides = floors.size() + 1;
  std::vector<double> spent(sides);
  size_t turn = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < sides; ++k) {
      const size_t side = (turn + k) % sides;
      const std::function<void()>& f = side == 0 ? work : floors[side - 1].work;
      const double start = threadNs();
      f();
      spent[side] = threadNs() - start;
    }
    ++turn;
    for (size_t i = 0; i < floors.size(); ++i) {
      results[i].caseNs.push_back(spent[0]);
      results[i].floorNs.push_back(spent[i + 1]);
    }
    state.SetIterationTime(spent[0] / 1e9);
  }
  report(state, results, floors);
  return results;
}

// The common case: one floor.
inline Result run(benchmark::State& state, const std::function<void()>& work, const std::string& name,
                  const std::function<void()>& floor) {
  return run(state, work, std::vector<Floor>{{name, floor}})[0];
}

}  // namespace paired
