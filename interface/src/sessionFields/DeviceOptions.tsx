/** One option per microphone, named by its label, or by its id while the browser withholds the label. */
export function DeviceOptions({ devices }: { devices: readonly { deviceId: string; label: string }[] }) {
  return (
    <>
      {devices.map((device) => (
        <option key={device.deviceId} value={device.deviceId}>
          {device.label || device.deviceId}
        </option>
      ))}
    </>
  );
}
