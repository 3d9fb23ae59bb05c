#pragma once

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Runs a few operations on threads of their own, one step at a time, in an
// order the test chooses: each operation's thread stops at every `step()`
// it reaches (and once before it starts) until the scheduler lets exactly
// that thread go on. So a run is one fixed interleaving of the operations'
// steps, and `every_order` plays them all (within the preemption bound).
//
// Steps come from a hook the test installs (such as the repository write
// hook); a step() on a thread the scheduler did not start passes through.
class StepScheduler {
public:
    // At most this many times per run a thread that could go on is stopped
    // for another: most orders that break a rule need only one or two such
    // switches, and the number of orders stays small.
    explicit StepScheduler(int preemption_bound = 2) : _preemption_bound(preemption_bound) {}

    // The choices of one run: at each stop, the index among the waiting
    // threads that went on, and how many were waiting.
    struct Trace {
        std::vector<int> chosen;
        std::vector<int> waiting;
    };

    // One interleaving: at the k-th stop, the `script[k]`-th waiting thread
    // (in the order the operations were given) goes on; past the script, the
    // first waiting one.
    Trace run(const std::vector<std::function<void()>>& operations, const std::vector<int>& script) {
        int last = -1;
        int preemptions = 0;
        {
            std::lock_guard lock(_mutex);
            _states.assign(operations.size(), State::RUNNING);
            _turn = -1;
        }
        std::vector<std::unique_ptr<QThread>> threads;
        for (std::size_t i = 0; i < operations.size(); ++i) {
            threads.emplace_back(QThread::create([this, i, operation = operations[i]] {
                _own_index() = int(i);
                step();
                try {
                    operation();
                } catch (...) {
                    _escaped = true;
                }
                std::lock_guard lock(_mutex);
                _states[i] = State::DONE;
                _changed.notify_all();
            }));
            threads.back()->start();
        }

        Trace trace;
        std::unique_lock lock(_mutex);
        for (;;) {
            _changed.wait(lock, [&] {
                if (_turn != -1)
                    return false;
                for (const State state : _states)
                    if (state == State::RUNNING)
                        return false;
                return true;
            });
            std::vector<int> waiting;
            for (std::size_t i = 0; i < _states.size(); ++i)
                if (_states[i] == State::WAITING)
                    waiting.push_back(int(i));
            if (waiting.empty())
                break;
            // The thread that ran last goes first; once the switches away
            // from a thread that could go on are used up, it is the only one.
            const auto own = std::find(waiting.begin(), waiting.end(), last);
            const bool last_waits = own != waiting.end();
            if (last_waits) {
                std::rotate(waiting.begin(), own, own + 1);
                if (preemptions >= _preemption_bound)
                    waiting.resize(1);
            }
            const std::size_t at = trace.chosen.size();
            const int choice = at < script.size() ? script[at] : 0;
            trace.chosen.push_back(choice);
            trace.waiting.push_back(int(waiting.size()));
            if (last_waits && choice > 0)
                ++preemptions;
            last = _turn = waiting[std::size_t(choice)];
            _changed.notify_all();
        }
        lock.unlock();
        for (const std::unique_ptr<QThread>& thread : threads)
            thread->wait();
        return trace;
    }

    // Runs `check` after each interleaving of the operations that `make`
    // builds afresh for the run; the number of interleavings played.
    int every_order(const std::function<std::vector<std::function<void()>>()>& make,
                    const std::function<void(const Trace&)>& check) {
        std::vector<int> script;
        int runs = 0;
        for (;;) {
            const Trace trace = run(make(), script);
            ++runs;
            check(trace);
            // The next script: the last stop that has an untried choice
            // takes it; everything after it starts from the first choice.
            int at = int(trace.chosen.size()) - 1;
            while (at >= 0 && trace.chosen[std::size_t(at)] + 1 >= trace.waiting[std::size_t(at)])
                --at;
            if (at < 0)
                return runs;
            script.assign(trace.chosen.begin(), trace.chosen.begin() + at);
            script.push_back(trace.chosen[std::size_t(at)] + 1);
        }
    }

    // Whether an operation of some run ended in an exception.
    bool escaped() const { return _escaped; }

    // A stop: on a scheduled thread, waits until the scheduler lets it go on.
    void step() {
        const int own = _own_index();
        if (own < 0)
            return;
        std::unique_lock lock(_mutex);
        _states[std::size_t(own)] = State::WAITING;
        _changed.notify_all();
        _changed.wait(lock, [&] { return _turn == own; });
        _states[std::size_t(own)] = State::RUNNING;
        _turn = -1;
    }

private:
    enum class State { RUNNING, WAITING, DONE };

    static int& _own_index() {
        thread_local int index = -1;
        return index;
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<State> _states;
    int _turn = -1;
    const int _preemption_bound;
    std::atomic<bool> _escaped = false;
};
