// What a simulated probe measures: each measurement (each read of its value
// or peak registers) takes the script's next value.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace qwt::sim {

class ValueScript {
public:
    enum class Kind { Constant, Ramp, Noise, Sequence, Custom };

    ValueScript() = default;  // constant 0

    static ValueScript constant(double v);
    // start, start + step, ...; with `end`, wraps back to start once past it.
    static ValueScript ramp(double start, double step, std::optional<double> end = std::nullopt);
    // Uniform in [mean - amplitude, mean + amplitude], reproducible for a seed.
    static ValueScript noise(double mean, double amplitude, std::uint32_t seed = 1);
    // The values in order, then again from the first.
    static ValueScript sequence(std::vector<double> values);
    // f(i) for the i-th measurement, counted from 0.
    static ValueScript custom(std::function<double(std::uint64_t)> f);

    // Text forms: "12.5", "const:12.5", "ramp:START,STEP[,END]",
    // "noise:MEAN,AMP[,SEED]", "seq:V1,V2,...". Throws std::invalid_argument.
    static ValueScript parse(const std::string& text);

    double next();
    Kind kind() const { return kind_; }
    std::uint64_t count() const { return n_; }

private:
    Kind kind_ = Kind::Constant;
    std::vector<double> p_;  // parameters, or the sequence
    std::optional<double> end_;
    std::mt19937 rng_;
    std::function<double(std::uint64_t)> f_;
    std::uint64_t n_ = 0;
};

}  // namespace qwt::sim
