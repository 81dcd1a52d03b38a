#pragma once

namespace brenmoor {

// A zero of a function of one variable between two samples on opposite
// sides (a value ≤ 0 counts as inside, as the grid counts it), narrowed by
// false position. An end kept twice running has its value halved (the
// Illinois rule), so a bent function still narrows from both ends instead of
// creeping towards the zero from one.
class RootBracket {
public:
    RootBracket(float first, float firstValue, float second, float secondValue)
        : ends_{{first, firstValue, firstValue}, {second, secondValue, secondValue}} {}

    // Where the straight line through the two ends meets zero.
    float next() const {
        const End& a = ends_[0];
        const End& b = ends_[1];
        return a.at + (b.at - a.at) * (a.weighted / (a.weighted - b.weighted));
    }

    // Takes the value sampled at `at` (from `next()`): it replaces the end
    // on its side.
    void take(float at, float value) {
        const int replaced = (value <= 0) == (ends_[0].sampled <= 0) ? 0 : 1;
        if (replaced == lastReplaced_) ends_[1 - replaced].weighted *= 0.5f;
        ends_[replaced] = {at, value, value};
        lastReplaced_ = replaced;
    }

    // The end whose sampled value is nearer zero.
    float closer() const {
        const float first = ends_[0].sampled < 0 ? -ends_[0].sampled : ends_[0].sampled;
        const float second = ends_[1].sampled < 0 ? -ends_[1].sampled : ends_[1].sampled;
        return first <= second ? ends_[0].at : ends_[1].at;
    }

private:
    struct End {
        float at, weighted, sampled;
    };

    End ends_[2];
    int lastReplaced_ = -1;
};

}  // namespace brenmoor
