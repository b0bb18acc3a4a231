// The native alarm store in a plain browser page, for the bridge harness: `set_schedule_alarms` replaces a
// group's list whole and refuses a whole list by the native decoding rules; an alarm that falls due leaves
// the store and is sent as "schedule-alarm" {group, id}. It runs on the page's own timers, so Playwright's
// clock drives it. Registered before the bridge harness, which takes extra answers from `window.__harnessAnswers`.
export function installAlarmStore() {
  const groups = new Map();
  const sent = [];
  const refused = [];
  const FIELDS = ["id", "fireAtMs", "title", "body"];
  const describe = (value) =>
    value === null ? "null" : Array.isArray(value) ? "a sequence" : typeof value === "object" ? "a map" : `${typeof value} ${JSON.stringify(value)}`;
  const text = (value) => {
    if (typeof value !== "string") throw `invalid type: ${describe(value)}, expected a string`;
    return value;
  };
  const instant = (value) => {
    if (!Number.isSafeInteger(value)) throw `invalid type: ${describe(value)}, expected i64`;
    return value;
  };
  const READERS = { id: text, fireAtMs: instant, title: text, body: text };

  function decode(value) {
    if (Array.isArray(value)) {
      if (value.length < 4) throw `invalid length ${value.length}, expected struct ScheduleAlarm with 4 elements`;
      return Object.fromEntries(FIELDS.map((field, index) => [field, READERS[field](value[index])]));
    }
    if (typeof value !== "object" || value === null) throw `invalid type: ${describe(value)}, expected struct ScheduleAlarm`;
    for (const key of Object.keys(value).sort()) if (key in READERS) READERS[key](value[key]);
    const missing = FIELDS.find((field) => !(field in value));
    if (missing) throw `missing field \`${missing}\``;
    return Object.fromEntries(FIELDS.map((field) => [field, value[field]]));
  }

  function fireDue() {
    const now = Date.now();
    const due = [];
    for (const name of [...groups.keys()].sort()) {
      const list = groups.get(name);
      for (const alarm of list) if (alarm.fireAtMs <= now) due.push({ group: name, id: alarm.id });
      const pending = list.filter((alarm) => alarm.fireAtMs > now);
      if (pending.length) groups.set(name, pending);
      else groups.delete(name);
    }
    for (const event of due) window.__harness?.emit("schedule-alarm", event);
  }

  window.__harnessAnswers = {
    ...(window.__harnessAnswers ?? {}),
    set_schedule_alarms: ({ group, alarms }) => {
      let decoded;
      try {
        decoded = alarms.map(decode);
      } catch (error) {
        refused.push({ group, error });
        throw error;
      }
      sent.push({ group, alarms: decoded });
      if (decoded.length) groups.set(group, decoded);
      else groups.delete(group);
      setTimeout(fireDue, 0);
      return null;
    },
  };
  setInterval(fireDue, 1000);
  window.__alarms = { groups, sent, refused };
}
