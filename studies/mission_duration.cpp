// The mission's failure probability from the census: independent passes for
// what heals within a pass, Poisson arrivals into the copies that last.
#include "studies/mission_duration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "upsets/landing.h"

namespace vesperlanthorn::studies {

using simulation::StepPorts;

double overPasses(double p, double passes) {
    if (p >= 1.0) return 1.0;
    return -std::expm1(passes * std::log1p(-p));
}

MissionFailure missionFailure(const Extrapolation& pass, double days, std::uint64_t steps, double period) {
    MissionFailure m;
    m.passes = days * 86400.0 / (static_cast<double>(steps) * period);
    m.estimate = overPasses(pass.estimate, m.passes);
    m.low = overPasses(pass.low, m.passes);
    m.high = overPasses(pass.high, m.passes);
    return m;
}

double meanTimeToFailure(double p, std::uint64_t steps, double period) {
    const double rate = -std::log1p(-p);
    if (!(rate > 0.0)) return std::numeric_limits<double>::infinity();
    return static_cast<double>(steps) * period / rate;
}

namespace {

// Either of two independent events: 1 - (1 - a)(1 - b), keeping small digits.
double either(double a, double b) {
    if (b == 0.0) return a;
    if (a == 0.0) return b;
    if (a >= 1.0 || b >= 1.0) return 1.0;
    return -std::expm1(std::log1p(-a) + std::log1p(-b));
}

// Wrong at time t under Poisson arrivals at `rate` per step.
double wrongBy(double rate, double t) { return -std::expm1(-rate * t); }

}  // namespace

std::vector<StepPorts> twoPasses(const std::vector<StepPorts>& pass) {
    std::vector<StepPorts> steps = pass;
    steps.insert(steps.end(), pass.begin(), pass.end());
    return steps;
}

ReadBits readBits(const CensusPlan& plan, const CensusResult& census) {
    ReadBits out;
    single_copy::SingleCopyStores stores;
    const upsets::SingleCopyTarget target(stores);
    std::uint64_t n = 0;
    for (std::size_t j = 0; j < plan.implementations().size(); ++j) {
        const std::uint64_t count = plan.space(plan.implementations()[j]).totalDoubles();
        if (plan.implementations()[j] == Implementation::singleCopy) {
            for (std::uint64_t d = 0; d < count; ++d) {
                const CensusPlan::Item it = plan.item(n + d);
                int copy = 0;
                const ElementInfo* e = target.element(it.store, it.index, copy);
                if (e == nullptr) continue;
                std::array<bool, 64>& bits = out[e];
                for (std::size_t b = 0; b < 64; ++b) bits[b] = census.doubles[j][d].failing[b] > 0;
            }
        }
        n += count;
    }
    return out;
}

DurationModel durationModel(const CensusPlan& plan, const CensusResult& census, std::size_t k,
                            const ReadBits* read) {
    DurationModel model;
    const Implementation impl = plan.implementations()[k];
    model.steps = plan.steps() - plan.firstFlip();
    model.scrubEvery = impl == Implementation::tmrScrubbed ? plan.scrubEvery() : 0;
    // Flips after the pass's last scrub may stay to its end and are renewed
    // by the next pass's first scrub.
    const std::uint64_t afterLastScrub =
        model.scrubEvery == 0 ? 0 : plan.steps() - (plan.steps() - 1) / model.scrubEvery * model.scrubEvery;

    const upsets::BlockTarget blockTarget;
    single_copy::SingleCopyStores stores;
    const upsets::SingleCopyTarget singleTarget(stores);
    std::uint64_t first = 0;
    for (std::size_t j = 0; j < k; ++j) first += plan.space(plan.implementations()[j]).totalDoubles();
    const ReadBits own = readBits(plan, census);
    const ReadBits& reads = read != nullptr && own.empty() ? *read : own;

    const bool single = impl == Implementation::singleCopy;
    const upsets::UpsetTarget& target =
        single ? static_cast<const upsets::UpsetTarget&>(singleTarget) : blockTarget;
    std::map<const ElementInfo*, std::size_t> valueOf;
    const std::vector<CensusDouble>& rows = census.doubles[k];
    const double steps = static_cast<double>(model.steps);
    for (std::size_t d = 0; d < rows.size(); ++d) {
        const CensusDouble& row = rows[d];
        const CensusPlan::Item it = plan.item(first + d);
        bool anyLatent = false;
        bool renewed = model.scrubEvery > 0;
        bool lasting = false;
        for (std::size_t b = 0; b < 64; ++b) {
            anyLatent = anyLatent || row.latent[b] > 0;
            renewed = renewed && row.latent[b] <= afterLastScrub;
            lasting = lasting || (row.latent[b] > 0 && row.latent[b] + row.failing[b] == model.steps);
        }
        if (!anyLatent) {
            ++model.doublesFor[static_cast<int>(WrongFor::pass)];
            continue;
        }
        if (renewed) {
            ++model.doublesFor[static_cast<int>(WrongFor::scrub)];
            continue;
        }
        ++model.doublesFor[static_cast<int>(lasting ? WrongFor::never : WrongFor::pass)];
        int copy = 0;
        const ElementInfo* e = target.element(it.store, it.index, copy);
        const bool lone = single || e == nullptr;
        LastingValue* v = nullptr;
        if (lone) {
            model.values.emplace_back();
            v = &model.values.back();
            v->copies = 1;
            copy = 0;
        } else {
            const auto at = valueOf.find(e);
            if (at == valueOf.end()) {
                valueOf[e] = model.values.size();
                model.triples.push_back(model.values.size());
                model.values.emplace_back();
                v = &model.values.back();
                v->store = it.store;
                for (int c = 0; c < 3; ++c) v->index[static_cast<std::size_t>(c)] = blockTarget.indexOf(*e, c);
                const auto s = reads.find(e);
                for (std::size_t b = 0; b < 64; ++b) v->read[b] = s == reads.end() || s->second[b];
            } else {
                v = &model.values[at->second];
            }
        }
        for (std::size_t b = 0; b < 64; ++b) {
            const auto c = static_cast<std::size_t>(copy);
            v->latent[c][b] = static_cast<double>(row.latent[b]) / steps;
            v->forGood[c][b] = row.latent[b] > 0 && row.latent[b] + row.failing[b] == model.steps;
            if (lone) v->read[b] = row.failing[b] > 0;
        }
    }
    // Only the values with a copy that lasts take part in the mission's
    // lasting part.
    std::vector<std::size_t> lasting;
    for (const std::size_t v : model.triples) {
        bool any = false;
        for (const auto& copy : model.values[v].forGood) {
            for (const bool b : copy) any = any || b;
        }
        if (any) lasting.push_back(v);
    }
    model.triples = std::move(lasting);
    return model;
}

namespace {

// Per value of three copies, per copy: wrong by t; and copies 1 and 3 wrong
// alike (the same bit). With the read bits only, or every lasting bit.
struct Wrong {
    std::array<double, 3> q{};
    double alike = 0.0;
};

Wrong wrongCopies(const LastingValue& v, double lambda, double t, bool readOnly) {
    Wrong w;
    std::array<double, 3> rate{0.0, 0.0, 0.0};
    for (std::size_t b = 0; b < 64; ++b) {
        if (readOnly && !v.read[b]) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            if (v.forGood[c][b]) rate[c] += lambda * v.latent[c][b];
        }
        const double x1 = v.forGood[0][b] ? lambda * v.latent[0][b] : 0.0;
        const double x3 = v.forGood[2][b] ? lambda * v.latent[2][b] : 0.0;
        w.alike += wrongBy(x1, t) * wrongBy(x3, t);
    }
    for (std::size_t c = 0; c < 3; ++c) w.q[c] = wrongBy(rate[c], t);
    return w;
}

// No failure: for each value b, copy 2 wrong with a value that meets it
// wrong in copy 1 or 3 (each b taken as independent of the others), or
// copies 1 and 3 of one value wrong alike without copy 2.
double noneFail(const DurationModel& model, const std::vector<Wrong>& w, bool pairs) {
    double logNone = 0.0;
    const std::size_t n = w.size();
    for (std::size_t b = 0; b < n; ++b) {
        double logClear = 0.0;  // no value that meets b wrong in copy 1 or 3
        for (std::size_t a = 0; a < n; ++a) {
            const bool meet = pairs && !model.meets.empty() ? model.meets[a][b] != 0 : a == b;
            if (meet) logClear += std::log1p(-w[a].q[0]) + std::log1p(-w[a].q[2]);
        }
        const double p = w[b].q[1] * -std::expm1(logClear) +
                         (1.0 - w[b].q[1]) * std::min(w[b].alike, w[b].q[0] * w[b].q[2]);
        logNone += std::log1p(-std::min(p, 1.0));
    }
    return logNone;
}

}  // namespace

LastingFailure lastingFailure(const DurationModel& model, double lambda, double t) {
    std::vector<Wrong> read;
    std::vector<Wrong> all;
    for (const std::size_t v : model.triples) {
        read.push_back(wrongCopies(model.values[v], lambda, t, true));
        all.push_back(wrongCopies(model.values[v], lambda, t, false));
    }
    LastingFailure out;
    out.low = 0.0 - std::expm1(noneFail(model, read, false));
    out.estimate = std::max(out.low, 0.0 - std::expm1(noneFail(model, read, true)));
    out.high = std::max(out.estimate, 0.0 - std::expm1(noneFail(model, all, true)));
    return out;
}

namespace {

// Two flips at one step.
class TwoFlips final : public upsets::UpsetSchedule {
public:
    TwoFlips(std::uint64_t step, upsets::Upset a, upsets::Upset b) : step_(step), flips_{a, b} {}
    std::uint32_t count(std::uint64_t step) const override { return step == step_ ? 2 : 0; }
    upsets::Upset upset(std::uint64_t, std::uint32_t j) const override { return flips_[j]; }

private:
    std::uint64_t step_;
    upsets::Upset flips_[2];
};

// The bit of a value's copy the pair census flips: the highest read bit
// that lasts in that copy (a wrong exponent or sign shows wherever the value
// is used), else the highest that lasts.
std::uint8_t pairBit(const LastingValue& v, std::size_t copy) {
    for (bool readOnly : {true, false}) {
        for (std::size_t b = 64; b-- > 0;) {
            if (v.forGood[copy][b] && (v.read[b] || !readOnly)) return static_cast<std::uint8_t>(b);
        }
    }
    return 63;
}

}  // namespace

void meetPairs(CensusPlan& plan, Implementation impl, DurationModel& model) {
    const std::size_t n = model.triples.size();
    model.meets.assign(n, std::vector<std::uint8_t>(n, 0));
    for (std::size_t a = 0; a < n; ++a) {
        const LastingValue& va = model.values[model.triples[a]];
        for (std::size_t b = 0; b < n; ++b) {
            const LastingValue& vb = model.values[model.triples[b]];
            const TwoFlips flips(plan.firstFlip(), upsets::Upset{va.store, va.index[0], pairBit(va, 0), 1, false},
                                 upsets::Upset{vb.store, vb.index[1], pairBit(vb, 1), 1, false});
            model.meets[a][b] = plan.failsWith(impl, flips) ? 1 : 0;
        }
    }
}

DurationFailure durationFailure(const DurationModel& model, const Extrapolation& pass, double lambda,
                                double missionSteps, const Extrapolation* firstPass) {
    DurationFailure f;
    const double steps = static_cast<double>(model.steps);
    f.passes = missionSteps / steps;
    // The lone doubles' flips that outlive the pass fail it at the next read:
    // latent (bit, step) pairs per pass of bits read, and of those the ones
    // that last for good (the low end: the others may be rewritten before
    // the next read); at the high end every latent bit of a double that is
    // read at all (a bit whose flip fails no run of the pass may still be
    // read with the state a later pass brings).
    double readLatent = 0.0;
    double readForGood = 0.0;
    double anyLatent = 0.0;  // every latent bit of a double read at all
    for (const LastingValue& v : model.values) {
        if (v.copies == 3) continue;
        bool readAtAll = false;
        for (std::size_t b = 0; b < 64; ++b) readAtAll = readAtAll || v.read[b];
        for (std::size_t b = 0; b < 64; ++b) {
            if (v.read[b]) readLatent += v.latent[0][b] * steps;
            if (v.read[b] && v.forGood[0][b]) readForGood += v.latent[0][b] * steps;
            if (readAtAll) anyLatent += v.latent[0][b] * steps;
        }
    }
    // Pairs of lasting copies inside one pass are in the pass's own
    // extrapolation already: the rest of it is the transient part.
    const LastingFailure inPass = lastingFailure(model, lambda, steps);
    const double transient = std::max(0.0, pass.estimate - inPass.estimate);
    const double transientLow = std::max(0.0, pass.low - inPass.high);
    const double transientHigh = std::max(0.0, pass.high - inPass.estimate);
    f.perPass = either(transient, wrongBy(lambda, readLatent));
    f.perPassLow = either(transientLow, wrongBy(lambda, readForGood));
    f.perPassHigh = either(transientHigh, wrongBy(lambda, anyLatent));
    const LastingFailure over = lastingFailure(model, lambda, missionSteps);
    f.lasting = over.estimate;
    f.lastingLow = over.low;
    f.lastingHigh = over.high;
    // Lasting copies that fail nothing even together leave the rate constant.
    f.constantRate = !(over.high > 0.0);
    // The first pass, from the first step's values, once; the others alike.
    const double later = firstPass != nullptr ? std::max(0.0, f.passes - 1.0) : f.passes;
    const Extrapolation none;
    const Extrapolation& first = firstPass != nullptr ? *firstPass : none;
    f.estimate = either(either(first.estimate, overPasses(f.perPass, later)), f.lasting);
    f.low = either(either(first.low, overPasses(f.perPassLow, later)), f.lastingLow);
    f.high = either(either(first.high, overPasses(f.perPassHigh, later)), f.lastingHigh);
    return f;
}

std::vector<ImplementationDuration> missionDurations(const CensusPlan& plan, const CensusResult& firstCensus,
                                                     const std::vector<StepPorts>& scenario,
                                                     const KSampling& sampled, unsigned jobs, double lambda,
                                                     double missionSteps, ReadBits* read) {
    const bool scrubbedOnly = plan.implementations().size() == 1 &&
                              plan.implementations()[0] == Implementation::tmrScrubbed;
    CensusPlan later(twoPasses(scenario), plan.scrubEvery(), scrubbedOnly, scenario.size());
    const CensusResult census = runCensus(later, jobs);
    ReadBits own = readBits(later, census);
    if (read != nullptr && !own.empty()) *read = own;
    std::vector<ImplementationDuration> out;
    for (std::size_t k = 0; k < later.implementations().size(); ++k) {
        const Implementation impl = later.implementations()[k];
        ImplementationDuration d;
        d.model = durationModel(later, census, k, own.empty() ? read : &own);
        meetPairs(later, impl, d.model);
        // Every pass after the first starts where the one before left: its
        // single flips are the later pass's.
        const Extrapolation pass = extrapolate(lambda, plan.bits(impl), plan.steps(), census.failing[k], sampled.ks,
                                               sampled.failed[k], sampled.runs);
        const Extrapolation first = extrapolate(lambda, plan.bits(impl), plan.steps(), firstCensus.failing[k],
                                                sampled.ks, sampled.failed[k], sampled.runs);
        d.failure = durationFailure(d.model, pass, lambda, missionSteps, &first);
        out.push_back(std::move(d));
    }
    return out;
}

}  // namespace vesperlanthorn::studies
