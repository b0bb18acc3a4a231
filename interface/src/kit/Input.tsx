import {
  forwardRef,
  useId,
  useState,
  type InputHTMLAttributes,
  type ReactNode,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from "react";
import { classNames } from "./classNames";
import { useControlWiring, type ControlWiringProps } from "./fieldContext";
import { Icon } from "./Icon";
import { InfoPopover } from "./InfoPopover";

export type ControlSize = "sm" | "md";

export interface InputProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "size">, ControlWiringProps {
  controlSize?: ControlSize;
}

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input(
  { controlSize = "md", describedBy, invalid, id, className, ...rest },
  ref,
) {
  const wiring = useControlWiring({ id, describedBy, invalid });
  return (
    <input ref={ref} className={classNames("ui-input", className)} data-size={controlSize} {...wiring} {...rest} />
  );
});

export interface PasswordInputProps extends Omit<InputProps, "type"> {
  revealLabel: string;
  hideLabel: string;
}

export const PasswordInput = forwardRef<HTMLInputElement, PasswordInputProps>(function PasswordInput(
  { revealLabel, hideLabel, className, ...rest },
  ref,
) {
  const [revealed, setRevealed] = useState(false);
  return (
    <div className={classNames("ui-password", className)}>
      <Input ref={ref} type={revealed ? "text" : "password"} {...rest} />
      <button
        type="button"
        className="ui-password-toggle"
        aria-label={revealed ? hideLabel : revealLabel}
        title={revealed ? hideLabel : revealLabel}
        onClick={() => setRevealed((was) => !was)}
      >
        <Icon name={revealed ? "eyeOff" : "eye"} />
      </button>
    </div>
  );
});

export interface TextareaProps extends TextareaHTMLAttributes<HTMLTextAreaElement>, ControlWiringProps {}

export const Textarea = forwardRef<HTMLTextAreaElement, TextareaProps>(function Textarea(
  { rows = 3, describedBy, invalid, id, className, ...rest },
  ref,
) {
  const wiring = useControlWiring({ id, describedBy, invalid });
  return <textarea ref={ref} rows={rows} className={classNames("ui-textarea", className)} {...wiring} {...rest} />;
});

export interface SelectProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, "size">, ControlWiringProps {
  controlSize?: ControlSize;
  children?: ReactNode;
}

export const Select = forwardRef<HTMLSelectElement, SelectProps>(function Select(
  { controlSize = "md", describedBy, invalid, id, className, children, ...rest },
  ref,
) {
  const wiring = useControlWiring({ id, describedBy, invalid });
  return (
    <div className="ui-select-shell">
      <select ref={ref} className={classNames("ui-select", className)} data-size={controlSize} {...wiring} {...rest}>
        {children}
      </select>
      <span className="ui-select-caret" aria-hidden="true">
        <Icon name="chevronDown" />
      </span>
    </div>
  );
});

export interface SwitchProps {
  label: string;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
  caption?: ReactNode;
  info?: string;
  disabled?: boolean;
  id?: string;
  className?: string;
}

export function Switch({
  label,
  checked,
  onCheckedChange,
  caption,
  info,
  disabled = false,
  id,
  className,
}: SwitchProps) {
  const generated = `switch${useId()}`;
  const switchId = id ?? generated;
  const hasCaption = caption !== undefined && caption !== null && caption !== "";
  const captionId = hasCaption ? `${switchId}-caption` : undefined;
  return (
    <div className={classNames("ui-switch-field", className)}>
      <div className="ui-switch-row">
        <label className="ui-switch-label" htmlFor={switchId}>
          <input
            id={switchId}
            type="checkbox"
            role="switch"
            className="ui-switch"
            checked={checked}
            disabled={disabled}
            aria-describedby={captionId}
            onChange={(event) => onCheckedChange(event.target.checked)}
          />
          <span className="ui-switch-track" aria-hidden="true">
            <span className="ui-switch-thumb" />
          </span>
          <span className="ui-switch-text">{label}</span>
        </label>
        {info ? <InfoPopover label={label} body={info} /> : null}
      </div>
      {hasCaption ? (
        <p className="field-caption" id={captionId}>
          {caption}
        </p>
      ) : null}
    </div>
  );
}
