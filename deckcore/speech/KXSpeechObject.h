// The speech facility stack scripts see, published under the script name "$$__Speech". Scripts
// call its methods by name (say, getVoices, getVoice, setVoice, getVolume, setVolume, getPitch,
// setPitch, getSpeed, setSpeed, putDict, eraseDict, toPhonetic); it speaks through the speech
// manager as a requestor with a speech dictionary and settings of its own. Its scales are the
// older scripting language's: volume, pitch and speed from 0 to 9.9.
//
// The document makes a new speech object each time it lists its script objects, so a dictionary
// and settings last as long as the scripts that hold that object.
//
// Main thread only.
#pragma once

#include "deckcore/model/KXScriptObject.h"
#include "deckcore/speech/VLMSpeechManager.h"
#include "deckcore/util/objects/KXObject.h"

#include <map>
#include <string>
#include <vector>

class VLMSpeechSimpleParser;
class VLMMutableSpeechSettings;
class VLMSpeechVoice;

inline constexpr const char* KXMaleSpeechVoice = "Male";
inline constexpr const char* KXFemaleSpeechVoice = "Female";
inline constexpr const char* KXChildSpeechVoice = "Child";

class KXSpeechObject : public KXObject, public KXScriptObject, public VLMSpeechRequestor {
    QUOR_OBJECT(KXSpeechObject, KXObject)
public:
    static plat::Ref<KXSpeechObject> make();
    static std::vector<std::string> availableVoiceConstants();

    // The script's and the manager's scales.
    double speedFromQuorLogoSpeechSpeed(double x) const { return 30 * x + 35; }
    double quorLogoSpeechSpeed(double v) const { return (v - 35) / 30; }
    double pitchFromQuorLogoSpeechPitch(double x) const { return 6 * x + 20; }
    double quorLogoSpeechPitch(double v) const { return (v - 20) / 6; }
    double volumeFromQuorLogoSpeechVolume(double x) const { return x / 9.9; }
    double quorLogoSpeechVolume(double v) const { return v * 9.9; }

    // KXScriptObject: "$$__Speech", "Speech", "Speech".
    std::string quorScriptName() override;
    std::string quorScriptDisplayName() override;
    std::string quorScriptKind() override;
    std::string nonLocalizedKindName() const { return "KXSpeechObject"; }
    // Appends "FromScript:" to the name and calls that method when the object has it.
    plat::Value invokeUndefinedMethodFromWebScript(const std::string& name, const plat::Array& arguments) override;
    bool respondsToScriptMethod(const std::string& name) override;

    // The script methods.
    plat::Value sayFromScript(const plat::Array& arguments);
    plat::Value getVoicesFromScript(const plat::Array& arguments);
    plat::Value getVoiceFromScript(const plat::Array& arguments);
    plat::Value setVoiceFromScript(const plat::Array& arguments);
    plat::Value getVolumeFromScript(const plat::Array& arguments);
    plat::Value getPitchFromScript(const plat::Array& arguments);
    plat::Value getSpeedFromScript(const plat::Array& arguments);
    plat::Value setVolumeFromScript(const plat::Array& arguments);
    plat::Value setPitchFromScript(const plat::Array& arguments);
    plat::Value setSpeedFromScript(const plat::Array& arguments);
    plat::Value putDictFromScript(const plat::Array& arguments);
    plat::Value eraseDictFromScript(const plat::Array& arguments);
    plat::Value toPhoneticFromScript(const plat::Array& arguments);

    // The voice a constant stands for: the first male, female, or child voice.
    plat::Ref<VLMSpeechVoice> voiceForConstant(const std::string& constant) const;
    // The dictionary: the parser's replacement words.
    std::map<std::string, std::string> speechDictionary();
    bool isSpeaking() const { return isSpeaking_; }

    // VLMSpeechRequestor.
    VLMSpeechTextParser* speechTextParser() override;
    VLMSpeechSettings* speechSettings() override;
    void speechManagerDoneSpeakingObject(VLMSpeechManager* manager) override;
    VLMMutableSpeechSettings* mutableSpeechSettings();

protected:
    KXSpeechObject() = default;
    ~KXSpeechObject() override;

private:
    bool isSpeaking_ = false;
    plat::Ref<VLMSpeechSimpleParser> speechTextParser_;
    plat::Ref<VLMMutableSpeechSettings> speechSettings_;
};
