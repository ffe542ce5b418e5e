/*
 * Matches audio against a fixed list of spoken commands. Setting the commands splits each into
 * words, finds or makes a pronunciation for each word, and installs one grammar with the accepted
 * commands as alternatives. Samples then go to the decoder in small pieces; an utterance opens
 * with the first piece and closes once the voice detector falls quiet after speech. The recognised
 * words are looked up in a map built along with the grammar, which gives back the command as the
 * caller wrote it. Without a loaded model and an accepted command, samples are ignored.
 */
#include "platform/speech/SpeechCommandDecoder.h"

#include "platform/runtime/Format.h"
#include "platform/speech/SpeechPhones.h"

#include <algorithm>
#include <jsgf.h>
#include <map>
#include <mutex>
#include <pocketsphinx.h>
#include <set>

namespace plat {

namespace {

// The folder of the US English model that the pocketsphinx-en-us package installs.
std::string& modelFolderSetting()
{
    static std::string folder = "/usr/share/pocketsphinx/model/en-us";
    // The caller must hold modelFolderLock() for as long as it uses this reference, because
    // setModelFolder moves a new string into it.
    return folder;
}
std::mutex& modelFolderLock()
{
    static std::mutex lock;
    return lock;
}

// Samples are fed to PocketSphinx in pieces of this many (64 ms), so that the voice detector's
// state is read often enough to cut utterances where it says, whatever size the caller's
// buffers have.
constexpr size_t kPieceSamples = 1024;

// The grammar is registered and activated under this one name, so a new grammar takes the place of
// the earlier one in the decoder.
const char* const kSearchName = "commands";

// Counted in bytes, not letters: a word of 48 bytes still passes, one of 49 is refused.
constexpr size_t kLongestWord = 48;

// Characters that end a word: white space and what the grammar notation or a sentence uses.
bool isWordBreak(unsigned char c)
{
    // Bytes of 0x80 and above are not listed, so UTF-8 letters stay inside their word. NUL needs
    // its own test because a string built from a literal ends before it.
    static const std::string breaks = " \t\r\n\v\f.,!?;:\"()[]{}<>|*+=/\\#`~^$&@%";
    return c == 0 || breaks.find(char(c)) != std::string::npos;
}

std::string lowerASCII(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

} // namespace

struct SpeechCommandDecoder::Impl {
    Phonemizer phonemizer;
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    std::vector<std::string> accepted;
    // A command's words joined by one blank -> the command as given.
    std::map<std::string, std::string> byWords;
    // Set last in setCommands, once the search is active, so isReady cannot be true for a grammar
    // that was refused.
    bool hasGrammar = false;
    bool inUtterance = false;
    // Speech was detected at some point in the open utterance; it tells the quiet before a command
    // from the quiet after it.
    bool inSpeech = false;

    ~Impl()
    {
        // Either pointer can be null after a failed load. The decoder is released before the
        // configuration it was built from.
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }

    void load()
    {
        const std::string folder = modelFolder();
        const std::string model = folder + "/en-us";
        const std::string dictionary = folder + "/cmudict-en-us.dict";
        config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.c_str(), "-dict", dictionary.c_str(), "-logfn",
            "/dev/null", nullptr);
        if (config) decoder = ps_init(config);
        if (!decoder) logFormat("The speech recognizer cannot load its model from %@.", { Value(folder) });
    }

    // The dictionary's pronunciation of a word, or one made from espeak-ng's phonemes.
    bool knowsWord(const std::string& word)
    {
        // No word of a language is this long; a text without blanks is no command.
        if (word.size() > kLongestWord) return false;
        // Needs a loaded decoder, which setCommands checks first. The lookup answers an allocated
        // string that must be released with ckd_free.
        if (char* known = ps_lookup_word(decoder, word.c_str())) {
            ckd_free(known);
            return true;
        }
        std::optional<std::string> phonemes = phonemizer ? phonemizer(word) : espeakPhonemesOfText(word);
        if (!phonemes) return false;
        std::optional<std::string> phones = modelPhonesForEspeakPhonemes(*phonemes);
        if (!phones) return false;
        // FALSE puts off updating the active search, since useGrammar builds a new one afterwards.
        // The word stays in the decoder's dictionary, so the lookup above finds it next time.
        return ps_add_word(decoder, word.c_str(), phones->c_str(), FALSE) >= 0;
    }

    // The grammar parsed here rather than by ps_set_jsgf_string, which keeps the parsed grammar
    // for good.
    bool useGrammar(const std::string& grammar)
    {
        jsgf_t* parsed = jsgf_parse_string(grammar.c_str(), nullptr);
        if (!parsed) return false;
        bool used = false;
        if (jsgf_rule_t* rule = jsgf_get_public_rule(parsed)) {
            const float weight = float(cmd_ln_float_r(config, "-lw"));
            if (fsg_model_t* model = jsgf_build_fsg(parsed, rule, ps_get_logmath(decoder), weight)) {
                used = ps_set_fsg(decoder, kSearchName, model) >= 0 && ps_set_search(decoder, kSearchName) >= 0;
                // The decoder keeps its own reference to the model, so this one is released
                // whether or not the search was accepted. The rule belongs to the parsed grammar,
                // which therefore goes last.
                fsg_model_free(model);
            }
        }
        jsgf_grammar_free(parsed);
        return used;
    }

    // Closes the open utterance and adds its command to `heard`; a null `heard` drops the result.
    // Both flags are reset before the early returns, so the next piece starts afresh.
    void endUtterance(std::vector<std::string>* heard)
    {
        if (!inUtterance) return;
        ps_end_utt(decoder);
        inUtterance = false;
        const bool spoke = inSpeech;
        inSpeech = false;
        if (!spoke || !heard) return;
        int32 score = 0;
        const char* hypothesis = ps_get_hyp(decoder, &score);
        if (!hypothesis) return;
        // The hypothesis is words separated by single blanks, the same form as the keys. Text that
        // matches no key is dropped.
        auto found = byWords.find(hypothesis);
        if (found != byWords.end()) heard->push_back(found->second);
    }
};

std::string SpeechCommandDecoder::setModelFolder(std::string folder)
{
    std::lock_guard lock(modelFolderLock());
    return std::exchange(modelFolderSetting(), std::move(folder));
}

std::string SpeechCommandDecoder::modelFolder()
{
    std::lock_guard lock(modelFolderLock());
    return modelFolderSetting();
}

SpeechCommandDecoder::SpeechCommandDecoder(Phonemizer phonemizer)
    : impl_(std::make_unique<Impl>())
{
    impl_->phonemizer = std::move(phonemizer);
    impl_->load();
}

// Defined here because destroying the unique_ptr needs the complete Impl.
SpeechCommandDecoder::~SpeechCommandDecoder() = default;

bool SpeechCommandDecoder::isLoaded() const { return impl_->decoder != nullptr; }

bool SpeechCommandDecoder::isReady() const { return impl_->decoder && impl_->hasGrammar; }

// "Turn 'On' the-light!" gives "turn", "on" and "the-light": the quotes around a word are trimmed,
// the hyphen within one stays.
std::vector<std::string> SpeechCommandDecoder::commandWords(const std::string& command)
{
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        // Apostrophes and hyphens belong inside a word, not around it.
        size_t first = word.find_first_not_of("'-");
        size_t last = word.find_last_not_of("'-");
        if (first != std::string::npos) words.push_back(word.substr(first, last - first + 1));
        word.clear();
    };
    for (unsigned char c : lowerASCII(command)) {
        if (isWordBreak(c))
            flush();
        else
            word += char(c);
    }
    // The last word has no break after it, so it is flushed here; an empty word adds nothing.
    flush();
    return words;
}

// The lists {play} and {stop, now} give the rule "(play) | (stop now)". Empty lists are skipped
// without leaving a stray bar.
std::string SpeechCommandDecoder::grammarText(const std::vector<std::vector<std::string>>& commandWords)
{
    std::string text = "#JSGF V1.0;\ngrammar commands;\npublic <command> = ";
    bool first = true;
    for (const std::vector<std::string>& words : commandWords) {
        if (words.empty()) continue;
        if (!first) text += " | ";
        first = false;
        text += "(";
        for (size_t i = 0; i < words.size(); ++i) {
            if (i) text += ' ';
            // Words never hold what the notation reserves (see isWordBreak); its keywords are
            // words like any other inside a rule.
            text += words[i];
        }
        text += ")";
    }
    text += ";\n";
    return text;
}

const std::vector<std::string>& SpeechCommandDecoder::setCommands(const std::vector<std::string>& commands)
{
    Impl& d = *impl_;
    // PocketSphinx refuses to change its search during an utterance, so an open one is ended
    // first.
    if (d.inUtterance) d.endUtterance(nullptr);
    d.accepted.clear();
    d.byWords.clear();
    d.hasGrammar = false;
    if (!d.decoder) return d.accepted;
    std::vector<std::vector<std::string>> grammarCommands;
    for (const std::string& command : commands) {
        std::vector<std::string> words = commandWords(command);
        std::string key;
        for (const std::string& word : words) key += (key.empty() ? "" : " ") + word;
        // Commands are compared by their joined words: "Stop" and "stop!" both have the key
        // "stop", so the first is kept and the second skipped without a log line.
        if (words.empty() || d.byWords.contains(key)) {
            if (words.empty()) logFormat("The spoken command \"%@\" has no words; it is left out.", { Value(command) });
            continue;
        }
        auto unknown = std::find_if(words.begin(), words.end(), [&](const std::string& w) { return !d.knowsWord(w); });
        if (unknown != words.end()) {
            logFormat("The spoken command \"%@\" is left out: no pronunciation for \"%@\".",
                { Value(command), Value(*unknown) });
            continue;
        }
        // These three grow together, so each alternative in the grammar has a key that leads back
        // to its command.
        d.byWords.emplace(key, command);
        d.accepted.push_back(command);
        grammarCommands.push_back(std::move(words));
    }
    if (d.accepted.empty()) return d.accepted;
    const std::string grammar = grammarText(grammarCommands);
    if (!d.useGrammar(grammar)) {
        log("The speech recognizer cannot use the grammar of its commands.");
        d.accepted.clear();
        d.byWords.clear();
        return d.accepted;
    }
    d.hasGrammar = true;
    return d.accepted;
}

const std::vector<std::string>& SpeechCommandDecoder::acceptedCommands() const { return impl_->accepted; }

std::vector<std::string> SpeechCommandDecoder::processSamples(const int16_t* samples, size_t count)
{
    std::vector<std::string> heard;
    Impl& d = *impl_;
    if (!isReady() || !samples) return heard;
    // 2,500 samples go in as pieces of 1,024, 1,024 and 452. An utterance still open after the
    // last piece carries over to the next call.
    for (size_t offset = 0; offset < count; offset += kPieceSamples) {
        const size_t piece = std::min(kPieceSamples, count - offset);
        if (!d.inUtterance) {
            if (ps_start_utt(d.decoder) < 0) return heard;
            d.inUtterance = true;
            d.inSpeech = false;
        }
        // The two FALSE arguments ask for the search to run now and say that more of the utterance
        // may follow.
        if (ps_process_raw(d.decoder, samples + offset, piece, FALSE, FALSE) < 0) continue;
        const bool speaking = ps_get_in_speech(d.decoder) != 0;
        if (speaking)
            d.inSpeech = true;
        else if (d.inSpeech)
            d.endUtterance(&heard);
    }
    return heard;
}

std::vector<std::string> SpeechCommandDecoder::finish()
{
    std::vector<std::string> heard;
    if (impl_->decoder) impl_->endUtterance(&heard);
    return heard;
}

} // namespace plat
