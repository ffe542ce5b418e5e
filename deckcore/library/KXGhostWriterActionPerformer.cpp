/*
 * Runs queued ghost writers one at a time on run loop timers, the front of the queue being the one
 * that types. A Delay timer leads to one command; a text command switches to a Typing timer that
 * takes one UTF-16 unit per tick. Commands call back into the setters and editing keys here, which
 * reach the text views through the writer. Any such call may stop the writer, so run_ changes at
 * every start and every stop of the front writer, and code that called out compares it before
 * touching the counters again.
 */
#include "deckcore/library/KXGhostWriterActionPerformer.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/library/KXGhostWriterAction.h"
#include "deckcore/library/KXGhostWriterCommand.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

QUOR_DEFINE_CLASS(KXGhostWriterActionPerformer, "KXGhostWriterActionPerformer")

namespace {

// Seconds per tick of the speed levels 1 to 7; 2 to 4 are the single-precision values.
constexpr double kIntervals[] = { 0, double(0.05f), double(0.1f), double(0.2f), 0.5, 1.0, 3.0 };
// The same pace as speed level 4, used until a command of the writer changes it.
constexpr double kStartInterval = double(0.2f);
// The platform's smallest repeat interval, for the interval 0.
constexpr double kSmallestInterval = 0.0001;

// Encodes UTF-16 units as UTF-8. A surrogate pair is joined and its second unit skipped: D83D DE00
// gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80. A surrogate without its
// partner becomes U+FFFD.
std::string utf8(std::u16string_view units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// UTF-8 (ill-formed sequences become U+FFFD) as UTF-16 units.
std::u16string utf16(const std::string& text)
{
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = s[i];
        // The lead byte gives the sequence length; 0 marks a byte that cannot start one, such as a
        // stray continuation byte. The check against n below keeps the inner loop inside the
        // string.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = length && i + length <= n;
        if (ok && length > 1) {
            // Strips the length marker from the lead byte: the mask is 0x1F for two bytes, 0x0F
            // for three and 0x07 for four.
            c &= (0xFF >> (length + 1));
            for (size_t k = 1; k < length && ok; ++k) {
                ok = (s[i + k] & 0xC0) == 0x80;
                c = (c << 6) | (s[i + k] & 0x3F);
            }
            static constexpr uint32_t kLeast[] = { 0, 0, 0x80, 0x800, 0x10000 };
            // Refuses overlong forms, surrogates and values past U+10FFFF. C0 80, for instance,
            // decodes to 0, below the least value 0x80 of a two-byte form.
            ok = ok && c >= kLeast[length] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        }
        if (!ok) {
            out += char16_t(0xFFFD);
            // Only one byte is skipped, so a valid character right after the bad byte is still
            // read. C0 80 therefore gives two replacement characters.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // The reverse of the pair arithmetic in utf8: 0x1F600 leaves 0xF600, whose upper bits
            // give D83D and whose lower ten give DE00.
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += length;
    }
    return out;
}

// An object without card object attributes counts as visible.
bool isHiddenInPlayer(KXNode* object)
{
    auto* attributes = plat::query<KXCardObjectAttributes>(object);
    return attributes && attributes->isHiddenInPlayer();
}

} // namespace

KXGhostWriterActionPerformer* KXGhostWriterActionPerformer::sharedGhostWriterActionPerformer()
{
    static std::once_flag once;
    static KXGhostWriterActionPerformer* shared = nullptr;
    // Never released: the one performer lives until the process ends.
    // (An object starts with one reference: this one, never given back.)
    std::call_once(once, [] { shared = new KXGhostWriterActionPerformer(); });
    return shared;
}

// MARK: The queue

KXGhostWriterAction* KXGhostWriterActionPerformer::action() const
{
    return actionsQueue_.empty() ? nullptr : actionsQueue_.front().get();
}

// Queues a writer and starts it if nothing else runs. If it is the only one waiting and equals the
// running one, the running one is finished at once: an equal copy then starts from its beginning,
// while the very same object started again is just stopped, since stopping removes all its
// entries.
void KXGhostWriterActionPerformer::performAction(KXGhostWriterAction* action)
{
    if (!action) return;
    actionsQueue_.emplace_back(action);
    if (actionsQueue_.size() == 2 && actionsQueue_.front()->isEqual(action))
        currentActionDidFinish();
    else if (actionsQueue_.size() == 1)
        startAction();
}

// Called from the writer's stop, whether the list ended or something else stopped it. For the
// front writer it ends the timer, removes the writer and starts the next one.
void KXGhostWriterActionPerformer::actionDidStop(KXGhostWriterAction* action)
{
    if (actionsQueue_.empty() || !action) return;
    // The queue may hold the last reference to the writer.
    plat::Ref<KXGhostWriterAction> keep(action);
    if (actionsQueue_.front().get() != action) {
        // A waiting writer only leaves the queue: the running one types on.
        std::erase_if(actionsQueue_, [action](const auto& queued) { return queued.get() == action; });
        return;
    }
    invalidateTimer();
    // Tells the calls still on the stack that their run is over, even when the queue is now empty
    // and no start follows.
    ++run_;
    std::erase_if(actionsQueue_, [action](const auto& queued) { return queued.get() == action; });
    // The next writer must not type into the target of this one.
    targetObjectUID_ = nullptr;
    if (!actionsQueue_.empty()) startAction();
}

// Does not touch the queue itself: the writer's stop comes back through actionDidStop, which
// removes it.
void KXGhostWriterActionPerformer::currentActionDidFinish()
{
    if (plat::Ref<KXGhostWriterAction> running { action() }) running->didFinishInActionPerfromer();
}

std::vector<plat::Ref<KXGhostWriterCommand>> KXGhostWriterActionPerformer::commands() const
{
    KXGhostWriterAction* running = action();
    return running ? running->commands() : std::vector<plat::Ref<KXGhostWriterCommand>>();
}

KXStack* KXGhostWriterActionPerformer::stack() const
{
    KXGhostWriterAction* running = action();
    return running ? running->stack() : nullptr;
}

KXCard* KXGhostWriterActionPerformer::card() const
{
    KXGhostWriterAction* running = action();
    return running ? running->card() : nullptr;
}

KXNode* KXGhostWriterActionPerformer::textObjectWithUID(const KXUID* uid) const
{
    KXGhostWriterAction* running = action();
    return running && uid ? running->textObjectWithUID(uid) : nullptr;
}

// MARK: Running the commands

void KXGhostWriterActionPerformer::setupInitialSettings()
{
    // A speed set by one writer does not carry over to the next.
    timeInterval_ = kStartInterval;
    charactersCounter_ = 0;
    commandsCounter_ = 0;
}

void KXGhostWriterActionPerformer::startAction()
{
    ++run_;
    setupInitialSettings();
    runNextCommandIfNeeded();
}

const KXGhostWriterCommand* KXGhostWriterActionPerformer::currentCommand() const
{
    KXGhostWriterAction* running = action();
    if (!running || commandsCounter_ >= running->commands().size()) return nullptr;
    return running->commands()[commandsCounter_].get();
}

// Goes on through the list until something has to wait: a delay, text being typed or a hidden
// target. The first command always waits one start interval, so starting a writer never runs a
// command inside the start.
void KXGhostWriterActionPerformer::runNextCommandIfNeeded()
{
    // A loop, not a recursion: a stored list may hold any number of commands that follow one
    // another at once.
    const uint64_t run = run_;
    while (run == run_) {
        // Held for the whole pass, since a command may lead to a stop, and the list referred to
        // below belongs to the writer.
        plat::Ref<KXGhostWriterAction> running { action() };
        if (!running) return;
        const KXGhostWriterAction::Commands& commands = running->commands();
        if (commandsCounter_ >= commands.size()) {
            currentActionDidFinish();
            return;
        }
        // The command gets its own reference as well, because the list may be replaced while it
        // runs.
        plat::Ref<KXGhostWriterCommand> command = commands[commandsCounter_];
        if (auto* target = dynamic_cast<KXGhostWriterTargetCommandInterface*>(command.get()))
            if (isHiddenInPlayer(textObjectWithUID(target->targetObjectUID()))) return; // halted until stopped
        const KXGhostWriterCommand* previous = commandsCounter_ ? commands[commandsCounter_ - 1].get() : nullptr;
        if (commandsCounter_ == 0 || !command->shouldRunWithoutDelayAfterCommand(previous)) {
            createTimer(TimerKind::Delay);
            return;
        }
        if (!executeCommand(command.get())) return;
    }
}

// Runs one command and returns true only when the caller may go on to the next at once. False
// means that the run has ended or that text is still being typed, in which case the Typing timer
// carries on.
bool KXGhostWriterActionPerformer::executeCommand(const KXGhostWriterCommand* command)
{
    plat::Ref<const KXGhostWriterCommand> keep(command);
    const uint64_t run = run_;
    command->executeWithActionPerformer(this);
    if (run != run_) return false;
    if (command->commandType() == KXGhostWriterTypeTextCommand::classObject().name()) {
        charactersCounter_ = 0;
        // A fresh timer, so that the second character comes one full interval after the first, at
        // the speed now in force.
        createTimer(TimerKind::Typing);
        // The first character goes at once.
        if (typeNextCharacter() != Tick::Done || run != run_) return false;
        ++commandsCounter_;
        return true;
    }
    ++commandsCounter_;
    // The Delay timer repeats; left running, it would run the following command at its next tick.
    invalidateTimer();
    return true;
}

void KXGhostWriterActionPerformer::runCommand(const KXGhostWriterCommand* command)
{
    if (executeCommand(command)) runNextCommandIfNeeded();
}

void KXGhostWriterActionPerformer::delayDidFinish()
{
    plat::Ref<const KXGhostWriterCommand> command(currentCommand());
    if (command) runCommand(command.get());
}

void KXGhostWriterActionPerformer::fireTimer()
{
    plat::Ref<const KXGhostWriterCommand> command(currentCommand());
    if (!command) return;
    if (!dynamic_cast<const KXGhostWriterTypeTextCommandInterface*>(command.get())) {
        runCommand(command.get());
        return;
    }
    const uint64_t run = run_;
    // While typing or waiting for a text view nothing moves on; the repeating timer brings the
    // next try.
    if (typeNextCharacter() != Tick::Done || run != run_) return;
    ++commandsCounter_;
    runNextCommandIfNeeded();
}

// Types the unit at charactersCounter_ and advances. Done comes one tick after the last unit: for
// ab the calls type a, type b, then raise the counter to 3, above the size 2. The last character
// thus also gets its full interval before the next command.
KXGhostWriterActionPerformer::Tick KXGhostWriterActionPerformer::typeNextCharacter()
{
    plat::Ref<KXGhostWriterAction> running { action() };
    if (!running) return Tick::Waiting;
    const uint64_t run = run_;
    KXActionExecutionContext* context = running->runningContext();
    if (charactersCounter_ < unitsToType_.size()) {
        plat::Object* receiver = textObjectWithUID(targetObjectUID_.get());
        // Without a findable target the text goes to the field being edited, provided it is an
        // editable text view.
        if (!receiver && context) {
            plat::Object* edited = context->activeTextField();
            if (KXGhostWriterAction::canUseObject(edited)) receiver = edited;
        }
        // A surrogate pair is typed whole at its first unit, as half a character cannot be
        // encoded. Its second unit leaves the view empty and types nothing, but still uses a tick.
        const char16_t unit = unitsToType_[charactersCounter_];
        std::u16string_view character;
        if (unit >= 0xD800 && unit <= 0xDBFF && charactersCounter_ + 1 < unitsToType_.size()
            && unitsToType_[charactersCounter_ + 1] >= 0xDC00 && unitsToType_[charactersCounter_ + 1] <= 0xDFFF)
            character = std::u16string_view(unitsToType_).substr(charactersCounter_, 2);
        else if (!(unit >= 0xDC00 && unit <= 0xDFFF && charactersCounter_ > 0
                     && unitsToType_[charactersCounter_ - 1] >= 0xD800
                     && unitsToType_[charactersCounter_ - 1] <= 0xDBFF))
            character = std::u16string_view(unitsToType_).substr(charactersCounter_, 1);
        // (The second unit of a pair was typed with the first.)
        if (!character.empty()) running->insertTextToNode(utf8(character), receiver);
        // The insertion may have stopped the writer. The counters then belong to another run, and
        // the plain context pointer may no longer be valid.
        if (run != run_) return Tick::Waiting;
    }
    const bool hasTarget = targetObjectUID_ && textObjectWithUID(targetObjectUID_.get());
    // With nowhere to type, the counter stays, and the same unit is tried again at the next tick.
    if (!hasTarget && !(context && context->activeTextField())) return Tick::Waiting;
    ++charactersCounter_;
    return charactersCounter_ > unitsToType_.size() ? Tick::Done : Tick::Typed;
}

// At most one timer exists: the old one ends before the new one is made. The interval is fixed
// here, so a changed speed shows from the next timer on.
void KXGhostWriterActionPerformer::createTimer(TimerKind kind)
{
    invalidateTimer();
    const double interval = timeInterval_ > 0 ? timeInterval_ : kSmallestInterval;
    // The run loop holds the timer and the timer its block, so the block refers to the performer
    // weakly.
    plat::WeakRef<KXGhostWriterActionPerformer> weakSelf(this);
    timer_ = plat::Timer::make(
        plat::Date { plat::Clock::now().sinceReferenceDate + interval }, interval, [weakSelf, kind](plat::Timer*) {
            plat::Ref<KXGhostWriterActionPerformer> self = weakSelf.lock();
            if (!self) return;
            if (kind == TimerKind::Delay)
                self->delayDidFinish();
            else
                self->fireTimer();
        });
    plat::RunLoop::current()->addTimer(timer_.get(), plat::DefaultRunLoopMode);
    // The second mode keeps the typing going while the run loop is tracking the mouse.
    plat::RunLoop::current()->addTimer(timer_.get(), plat::EventTrackingRunLoopMode);
}

void KXGhostWriterActionPerformer::invalidateTimer()
{
    if (plat::Ref<plat::Timer> timer = std::move(timer_)) timer->invalidate();
}

// MARK: What the commands call

void KXGhostWriterActionPerformer::setTypingSpeed(int64_t speed)
{
    // Level 1 maps to the interval 0, which createTimer raises to the smallest one; level 7 gives
    // 3 seconds. Levels outside 1 to 7 leave the speed as it was.
    if (speed >= 1 && speed <= 7) timeInterval_ = kIntervals[speed - 1];
}

void KXGhostWriterActionPerformer::setTimeInterval(double interval)
{
    const float difference = std::fabs(float(interval) - float(timeInterval_));
    float scale = std::max(std::fabs(float(interval)), std::fabs(float(timeInterval_)));
    if (scale == 0) scale = 1;
    // Relative tolerance in single precision: at 0.2 a new value of 0.20005 is ignored, since
    // 0.00005 is below about 0.0001, while 0.201 is taken.
    if (difference > 0.0005f * scale) timeInterval_ = interval;
}

void KXGhostWriterActionPerformer::setTargetObjectUID(KXUID* uid)
{
    if (uid == targetObjectUID_.get() || (uid && KXSameUID(uid, targetObjectUID_.get()))) return;
    KXNode* object = textObjectWithUID(uid);
    // An object that is missing or not editable leaves the former target in place.
    if (!KXGhostWriterAction::canUseObject(object)) return;
    targetObjectUID_ = uid;
    // The null text types nothing; it only makes the new target the node being edited.
    if (plat::Ref<KXGhostWriterAction> running { action() }) running->insertTextToNode(std::nullopt, object);
}

void KXGhostWriterActionPerformer::setTextToType(const std::string& text)
{
    if (text == textToType_) return;
    textToType_ = text;
    // Kept in step with textToType_, so the early return above can rely on the units. UTF-16 gives
    // typeNextCharacter a fixed step to count by.
    unitsToType_ = utf16(text);
}

void KXGhostWriterActionPerformer::doCommandBySelector(const plat::Sel& selector)
{
    plat::Ref<KXGhostWriterAction> running { action() };
    // Without a target the node passed on is null; the writer's context decides what that means.
    if (running) running->doCommandBySelectorForNode(selector, textObjectWithUID(targetObjectUID_.get()));
}

// The editing keys differ only in the selector sent, and each goes to the current target.
void KXGhostWriterActionPerformer::backspace() { doCommandBySelector(plat::Sel("deleteBackward:")); }
void KXGhostWriterActionPerformer::erase() { doCommandBySelector(plat::Sel("erase:")); }
void KXGhostWriterActionPerformer::moveLeft() { doCommandBySelector(plat::Sel("moveLeft:")); }
void KXGhostWriterActionPerformer::moveRight() { doCommandBySelector(plat::Sel("moveRight:")); }
