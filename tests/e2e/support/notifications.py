"""A notification server on the session bus that keeps what it is sent, for the desktop tests.

  notifications.py <record file>

Owns org.freedesktop.Notifications, answers as a server with body markup would, and appends each Notify call
to the record file as one JSON line: app_name, replaces_id, app_icon, summary, body, actions, hints (their
values as text) and expire_timeout. Prints "ready" once it owns the name; ends on SIGTERM or SIGINT, or with
exit code 1 when the name is owned by another connection.
"""
import json
import signal
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg direction="in" type="s" name="app_name"/>
      <arg direction="in" type="u" name="replaces_id"/>
      <arg direction="in" type="s" name="app_icon"/>
      <arg direction="in" type="s" name="summary"/>
      <arg direction="in" type="s" name="body"/>
      <arg direction="in" type="as" name="actions"/>
      <arg direction="in" type="a{sv}" name="hints"/>
      <arg direction="in" type="i" name="expire_timeout"/>
      <arg direction="out" type="u" name="id"/>
    </method>
    <method name="CloseNotification">
      <arg direction="in" type="u" name="id"/>
    </method>
    <method name="GetCapabilities">
      <arg direction="out" type="as" name="capabilities"/>
    </method>
    <method name="GetServerInformation">
      <arg direction="out" type="s" name="name"/>
      <arg direction="out" type="s" name="vendor"/>
      <arg direction="out" type="s" name="version"/>
      <arg direction="out" type="s" name="spec_version"/>
    </method>
    <signal name="NotificationClosed">
      <arg type="u" name="id"/>
      <arg type="u" name="reason"/>
    </signal>
  </interface>
</node>
"""


def main():
    record_file = sys.argv[1]
    loop = GLib.MainLoop()
    shown = [0]

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout = parameters.unpack()
            shown[0] += 1
            record = {
                "app_name": app_name,
                "replaces_id": replaces_id,
                "app_icon": app_icon,
                "summary": summary,
                "body": body,
                "actions": actions,
                "hints": {key: str(value) for key, value in hints.items()},
                "expire_timeout": expire_timeout,
            }
            with open(record_file, "a", encoding="utf-8") as out:
                out.write(json.dumps(record) + "\n")
            invocation.return_value(GLib.Variant("(u)", (replaces_id or shown[0],)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "body-markup"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("brevant-test-notifications", "tests", "1", "1.2")))

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def on_bus(connection, name):
        connection.register_object(PATH, node.interfaces[0], on_call, None, None)

    def on_name(connection, name):
        print("ready", flush=True)

    lost = [False]

    def on_lost(connection, name):
        lost[0] = True
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, on_bus, on_name, on_lost)
    for signum in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signum, loop.quit)
    loop.run()
    if lost[0]:
        print(f"{NAME} is owned by another connection", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
