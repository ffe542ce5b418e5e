/*
 * Supplies the D-Bus introspection XML for the three interfaces and converts pin states between
 * the model's optional map and the channel's plain map. D-Bus has no null, so absence travels as a
 * separate boolean beside an empty map or a placeholder reference. The signatures in the XML and
 * the field order in the converters describe the same data and have to change together.
 */
#include "deckcore/util/board/wire/KXPinhostWire.h"

namespace KXPinhostWire {

const std::string& pinhostIntrospection()
{
    // Built once, with the returned reference valid until process exit. The type (so) pairs a bus
    // name with an object path; found tells whether the device pair means anything.
    static const std::string xml = R"xml(<node>
  <interface name="com.velmora.quorvane.Pinhost">
    <method name="retainDefaultDeviceWithObserver">
      <arg name="observer" type="(so)" direction="in"/>
      <arg name="found" type="b" direction="out"/>
      <arg name="device" type="(so)" direction="out"/>
    </method>
    <method name="retainDeviceWithSerialPortNameObserver">
      <arg name="portName" type="s" direction="in"/>
      <arg name="observer" type="(so)" direction="in"/>
      <arg name="found" type="b" direction="out"/>
      <arg name="device" type="(so)" direction="out"/>
    </method>
  </interface>
</node>)xml";
    return xml;
}

const std::string& deviceIntrospection()
{
    // The type a{y(tqn)} maps a byte pin to a 64-bit time, a 16-bit value and a signed 16-bit
    // mode. The getters list mode and value in both directions because the C++ pointers are
    // in-out. The setters lack the NoReply mark so that callers can wait for completion;
    // releaseWithObserver has it.
    static const std::string xml = R"xml(<node>
  <interface name="com.velmora.quorvane.KXDistantArduinoDevice">
    <method name="connectionStatus">
      <arg name="status" type="i" direction="out"/>
    </method>
    <method name="digitalPinState">
      <arg name="present" type="b" direction="out"/>
      <arg name="states" type="a{y(tqn)}" direction="out"/>
    </method>
    <method name="analogPinState">
      <arg name="present" type="b" direction="out"/>
      <arg name="states" type="a{y(tqn)}" direction="out"/>
    </method>
    <method name="getModeValueForDigitalPin">
      <arg name="mode" type="i" direction="in"/>
      <arg name="value" type="q" direction="in"/>
      <arg name="pin" type="y" direction="in"/>
      <arg name="known" type="b" direction="out"/>
      <arg name="mode" type="i" direction="out"/>
      <arg name="value" type="q" direction="out"/>
    </method>
    <method name="setModeValueForDigitalPinWithChangeTime">
      <arg name="mode" type="i" direction="in"/>
      <arg name="value" type="q" direction="in"/>
      <arg name="pin" type="y" direction="in"/>
      <arg name="time" type="t" direction="in"/>
    </method>
    <method name="getModeValueForAnalogPin">
      <arg name="mode" type="i" direction="in"/>
      <arg name="value" type="q" direction="in"/>
      <arg name="pin" type="y" direction="in"/>
      <arg name="known" type="b" direction="out"/>
      <arg name="mode" type="i" direction="out"/>
      <arg name="value" type="q" direction="out"/>
    </method>
    <method name="setModeValueForAnalogPinWithChangeTime">
      <arg name="mode" type="i" direction="in"/>
      <arg name="value" type="q" direction="in"/>
      <arg name="pin" type="y" direction="in"/>
      <arg name="time" type="t" direction="in"/>
    </method>
    <method name="releaseWithObserver">
      <arg name="observer" type="(so)" direction="in"/>
      <annotation name="org.freedesktop.DBus.Method.NoReply" value="true"/>
    </method>
  </interface>
</node>)xml";
    return xml;
}

const std::string& observerIntrospection()
{
    // Each method is marked NoReply, so a relay to a client expects no answer.
    static const std::string xml = R"xml(<node>
  <interface name="com.velmora.quorvane.KXDistantArduinoDeviceObserver">
    <method name="digitalPinStateDidChange">
      <arg name="present" type="b" direction="in"/>
      <arg name="states" type="a{y(tqn)}" direction="in"/>
      <annotation name="org.freedesktop.DBus.Method.NoReply" value="true"/>
    </method>
    <method name="analogPinStateDidChange">
      <arg name="present" type="b" direction="in"/>
      <arg name="states" type="a{y(tqn)}" direction="in"/>
      <annotation name="org.freedesktop.DBus.Method.NoReply" value="true"/>
    </method>
    <method name="deviceDidChangeConnectionStatus">
      <arg name="status" type="i" direction="in"/>
      <annotation name="org.freedesktop.DBus.Method.NoReply" value="true"/>
    </method>
  </interface>
</node>)xml";
    return xml;
}

plat::ChannelPinStates toChannel(const std::optional<KXArduinoPinStates>& states)
{
    plat::ChannelPinStates out;
    // An absent map and a present but empty one both come out empty here, so the sender has to
    // pass the presence flag separately.
    if (!states) return out;
    // The 8-bit mode widens with its sign, so unknown stays -1 on the wire.
    for (const auto& [pin, change] : *states)
        out[pin] = plat::ChannelPinState { change.time, change.value, change.mode };
    return out;
}

std::optional<KXArduinoPinStates> fromChannel(bool present, const plat::ChannelPinStates& states)
{
    // The flag decides alone: entries sent with a false flag are ignored, and a true flag with no
    // entries gives an empty map, not nullopt.
    if (!present) return std::nullopt;
    KXArduinoPinStates out;
    for (const auto& [pin, state] : states) {
        // The wire's mode is wider than the model's. Without this test 255 would narrow to -1 and
        // pass for unknown, and 200 would become -56. One bad entry does not cost the others.
        if (state.mode < -128 || state.mode > 127) continue;
        out[pin] = KXArduinoPinStateChange { state.time, state.value, int8_t(state.mode) };
    }
    return out;
}

} // namespace KXPinhostWire
