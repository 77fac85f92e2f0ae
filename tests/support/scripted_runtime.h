#pragma once
// A run time for driving Ostrivel in unit tests. Each processing of pending
// events delivers the next scripted batch of events; every picture set into
// the box is recorded as its frame number; ending the program throws, and so
// does running out of script, which is how a test leaves the endless loop.

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "forms/counted_loop.h"
#include "forms/runtime.h"
#include "player/Ostrivel.h"

namespace testing_support {

struct ScriptEvent {
    enum class Kind { Key, Click, DblClick, Move } kind;
    std::int16_t code = 0;
    float x = 0, y = 0;
};

// "Key(27)", "Click", "Move(3, 5)": test names and messages show events so,
// not as the bytes of the struct (padding included).
inline void PrintTo(const ScriptEvent& e, std::ostream* os) {
    switch (e.kind) {
        case ScriptEvent::Kind::Key: *os << "Key(" << e.code << ")"; break;
        case ScriptEvent::Kind::Click: *os << "Click"; break;
        case ScriptEvent::Kind::DblClick: *os << "DblClick"; break;
        case ScriptEvent::Kind::Move: *os << "Move(" << e.x << ", " << e.y << ")"; break;
    }
}

inline ScriptEvent Key(int code) { return {ScriptEvent::Kind::Key, static_cast<std::int16_t>(code)}; }
inline ScriptEvent Click() { return {ScriptEvent::Kind::Click}; }
inline ScriptEvent DblClick() { return {ScriptEvent::Kind::DblClick}; }
inline ScriptEvent Move(float x, float y) { return {ScriptEvent::Kind::Move, 0, x, y}; }

using Batch = std::vector<ScriptEvent>;

// Event processings are numbered from 1: 1..21 run during loading, and
// 21 + p at the end of pass p's delay.
inline constexpr int kLoadingProcessings = 21;
inline int AfterLoadingSlot(int slot) { return slot; }  // after slot 1..21 is filled
inline int AfterPass(int pass) { return kLoadingProcessings + pass; }

class ScriptedRuntime : public forms::Runtime {
public:
    // The script ends (EndProgram) when processing number `last` + 1 is asked for.
    explicit ScriptedRuntime(int last) : last_(last) {
        for (int i = 1; i <= 22; ++i) {
            forms::IndexedImage img;
            img.width = 1;
            img.height = 1;
            img.pixels = {static_cast<std::uint8_t>(i - 1)};
            pictures_["Image" + std::to_string(i)] = std::make_shared<forms::Picture>(img);
        }
    }

    void Attach(forms::FormEvents& form) { form_ = &form; }
    void At(int processing, Batch batch) { script_[processing] = std::move(batch); }

    // Runs the form's Activate handler until the program ends or the script runs out.
    void Run() {
        try {
            form_->OnFormActivate();
        } catch (const forms::EndProgram&) {
        }
    }

    forms::PictureRef image_picture(std::string_view name) override {
        auto it = pictures_.find(std::string(name));
        if (it == pictures_.end()) throw forms::RuntimeError("no control " + std::string(name));
        taken.push_back(std::string(name));
        log.push_back("take " + std::string(name));
        return it->second;
    }

    void set_box_picture(std::string_view box, forms::PictureRef picture) override {
        if (box != "Picture1" || !picture) throw forms::RuntimeError("bad picture set");
        const int frame = picture->image().pixels.at(0);
        shown.push_back(frame);
        log.push_back("show " + std::to_string(frame));
    }

    void do_events() override {
        ++processings;
        log.push_back("events");
        if (processings > last_) throw forms::EndProgram{};
        auto it = script_.find(processings);
        if (it == script_.end()) return;
        for (const ScriptEvent& e : it->second) Deliver(e);
    }

    [[noreturn]] void end_program() override {
        ended = true;
        throw forms::EndProgram{};
    }

    void counted_loop(float bound) override { counts.push_back(forms::counted_loop_iterations(bound)); }

    // What the program did.
    std::vector<std::string> taken;  // image controls asked for, in order
    std::vector<int> shown;          // frames set into the box, in order
    std::vector<std::int64_t> counts;  // iterations of each counted loop
    std::vector<std::string> log;    // takes, shows and processings in order
    int processings = 0;
    bool ended = false;              // ended by the program, not by the script

private:
    void Deliver(const ScriptEvent& e) {
        const std::int16_t none = 0;
        switch (e.kind) {
            case ScriptEvent::Kind::Key: form_->OnPictureKeyPress(e.code); break;
            case ScriptEvent::Kind::Click: form_->OnPictureClick(); break;
            case ScriptEvent::Kind::DblClick: form_->OnPictureDblClick(); break;
            case ScriptEvent::Kind::Move: form_->OnPictureMouseMove(none, none, e.x, e.y); break;
        }
    }

    int last_;
    forms::FormEvents* form_ = nullptr;
    std::map<std::string, forms::PictureRef> pictures_;
    std::map<int, Batch> script_;
};

// Runs Ostrivel for exactly `passes` passes of its loop. `script` maps a pass
// to the input delivered in its delay; `loading` maps a slot 1..21 to the
// input delivered right after that slot was filled.
struct Playthrough {
    explicit Playthrough(int passes, const std::map<int, Batch>& script = {},
                         const std::map<int, Batch>& loading = {})
        : rt(AfterPass(passes) - 1), form(rt) {
        rt.Attach(form);
        for (const auto& [pass, batch] : script) rt.At(AfterPass(pass), batch);
        for (const auto& [slot, batch] : loading) rt.At(AfterLoadingSlot(slot), batch);
        rt.Run();
    }
    // The frame that pass `pass` showed; pass 0 is loading's frame 0.
    int Shown(int pass) const { return rt.shown.at(static_cast<std::size_t>(pass)); }

    ScriptedRuntime rt;
    Ostrivel form;
};

}  // namespace testing_support
