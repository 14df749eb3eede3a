/*
 * Produces the series of measured values a simulated probe reports, one per call to next. Each
 * factory sets a kind and stores its numbers in p_: one value for a constant, two for ramp and
 * noise, the list for a sequence. next switches on the kind, using the call index from n_. parse
 * builds one of these from text such as "ramp:0,2,10", where text without a prefix is a constant.
 */
#include "sim/value_script.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace qwt::sim {

ValueScript ValueScript::constant(double v) {
    ValueScript s;
    s.kind_ = Kind::Constant;
    s.p_ = {v};
    return s;
}

ValueScript ValueScript::ramp(double start, double step, std::optional<double> end) {
    ValueScript s;
    s.kind_ = Kind::Ramp;
    s.p_ = {start, step};
    s.end_ = end;
    return s;
}

ValueScript ValueScript::noise(double mean, double amplitude, std::uint32_t seed) {
    ValueScript s;
    s.kind_ = Kind::Noise;
    s.p_ = {mean, amplitude};
    s.rng_.seed(seed);
    return s;
}

ValueScript ValueScript::sequence(std::vector<double> values) {
    // An empty list would leave next nothing to index, so it is refused.
    if (values.empty()) throw std::invalid_argument("empty value sequence");
    ValueScript s;
    s.kind_ = Kind::Sequence;
    s.p_ = std::move(values);
    return s;
}

ValueScript ValueScript::custom(std::function<double(std::uint64_t)> f) {
    ValueScript s;
    s.kind_ = Kind::Custom;
    s.f_ = std::move(f);
    return s;
}

namespace {

// Splits on commas and rejects empty items, trailing text and non-finite numbers; whole is used
// only in the error message.
std::vector<double> numbers(const std::string& list, const std::string& whole) {
    std::vector<double> out;
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) {
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || end == item.c_str() || *end != '\0' || !std::isfinite(v))
            throw std::invalid_argument("bad number in value script: " + whole);
        out.push_back(v);
    }
    return out;
}

}  // namespace

ValueScript ValueScript::parse(const std::string& text) {
    const auto colon = text.find(':');
    // Without a colon the whole text is the number list, so "42" is a constant.
    const std::string head = colon == std::string::npos ? std::string() : text.substr(0, colon);
    const std::string rest = colon == std::string::npos ? text : text.substr(colon + 1);
    const auto v = numbers(rest, text);
    if (head.empty() || head == "const") {
        if (v.size() != 1) throw std::invalid_argument("const takes one value: " + text);
        return constant(v[0]);
    }
    if (head == "ramp") {
        if (v.size() < 2 || v.size() > 3)
            throw std::invalid_argument("ramp takes START,STEP[,END]: " + text);
        return ramp(v[0], v[1], v.size() == 3 ? std::optional<double>(v[2]) : std::nullopt);
    }
    if (head == "noise") {
        if (v.size() < 2 || v.size() > 3)
            throw std::invalid_argument("noise takes MEAN,AMP[,SEED]: " + text);
        // The seed arrives as a double and is converted to 32 bits. Without a seed, 1 is used, so
        // runs repeat.
        return noise(v[0], v[1], v.size() == 3 ? static_cast<std::uint32_t>(v[2]) : 1u);
    }
    if (head == "seq") return sequence(v);
    throw std::invalid_argument("unknown value script: " + text);
}

double ValueScript::next() {
    // The index is taken before the increment, so the first call uses i = 0.
    const std::uint64_t i = n_++;
    switch (kind_) {
    case Kind::Constant:
        return p_.empty() ? 0.0 : p_[0];
    case Kind::Ramp: {
        // Start 0, step 2, end 5 gives span 2.5, period 3 and the values 0, 2, 4, 0 and so on. An
        // end on the wrong side of start makes span negative, and the ramp then runs on without
        // bound.
        if (end_ && p_[1] != 0.0) {
            // Number of values before the ramp passes its end, then wrap.
            const double span = (*end_ - p_[0]) / p_[1];
            const auto period = static_cast<std::uint64_t>(std::floor(span)) + 1;
            if (span >= 0) return p_[0] + p_[1] * static_cast<double>(i % period);
        }
        return p_[0] + p_[1] * static_cast<double>(i);
    }
    case Kind::Noise: {
        // Uniform within mean ± amplitude, drawn from the stored generator so that one seed always
        // gives the same series.
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        return p_[0] + p_[1] * d(rng_);
    }
    case Kind::Sequence:
        return p_[i % p_.size()];
    case Kind::Custom:
        // An empty custom function yields 0.
        return f_ ? f_(i) : 0.0;
    }
    return 0.0;
}

}  // namespace qwt::sim
