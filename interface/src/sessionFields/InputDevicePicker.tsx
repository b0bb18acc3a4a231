import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { enumerateMediaDevices, loadInputDevices, requestMicAccess } from "../live/audio/micDevices";
import { Field, Select, Switch } from "../kit";
import { DeviceOptions } from "./DeviceOptions";

export interface InputDevice {
  deviceId: string;
  label: string;
}

export type InputDeviceLoader = () => Promise<InputDevice[]>;

/** The audio inputs, after asking for microphone access once when they come without labels. */
const browserInputDevices: InputDeviceLoader = () =>
  loadInputDevices({ enumerateDevices: enumerateMediaDevices, requestPermission: requestMicAccess });

export interface InputDevicePickerProps {
  value: string;
  onChange: (deviceId: string) => void;
  fallback?: { enabled: boolean; onChange: (enabled: boolean) => void };
  loadDevices?: InputDeviceLoader;
}

export function InputDevicePicker({
  value,
  onChange,
  fallback,
  loadDevices = browserInputDevices,
}: InputDevicePickerProps) {
  const { t } = useTranslation("common");
  const [devices, setDevices] = useState<InputDevice[]>([]);

  useEffect(() => {
    let shown = true;
    loadDevices().then(
      (listed) => {
        if (shown) setDevices(listed.filter((device) => device.deviceId !== ""));
      },
      () => undefined,
    );
    return () => {
      shown = false;
    };
  }, [loadDevices]);

  const showFallback = fallback !== undefined && value !== "";
  return (
    <div className="input-device-picker ui-span-full">
      <Field label={t("session.inputDevice")} caption={showFallback ? undefined : t("session.inputDeviceCaption")}>
        <Select value={value} onChange={(event) => onChange(event.target.value)}>
          <option value="">{t("session.inputDeviceDefault")}</option>
          <DeviceOptions devices={devices} />
        </Select>
      </Field>
      {showFallback ? (
        <Switch
          label={t("session.inputDeviceFallback")}
          checked={fallback.enabled}
          onCheckedChange={fallback.onChange}
          caption={fallback.enabled ? undefined : t("session.inputDeviceNoFallbackCaption")}
        />
      ) : null}
    </div>
  );
}
