// Small presentational pieces: badges, status dots, chips, toolbars, empty states and copyable values.
import type { ButtonHTMLAttributes, ReactNode } from "react";
import { Button } from "./Button";
import { classNames } from "./classNames";
import { Icon } from "./Icon";
import type { IconName } from "./icons";

export type Tone = "neutral" | "brand" | "live" | "warn" | "danger" | "success" | "info";

export interface BadgeProps {
  tone?: Tone;
  icon?: IconName;
  uppercase?: boolean;
  className?: string;
  children?: ReactNode;
}

export function Badge({ tone = "neutral", icon, uppercase = false, className, children }: BadgeProps) {
  return (
    <span className={classNames("ui-badge", uppercase && "ui-badge--uppercase", className)} data-tone={tone}>
      {icon ? <Icon name={icon} /> : null}
      {children}
    </span>
  );
}

export type StatusState = "idle" | "live" | "warn" | "danger" | "success";

export interface StatusDotProps {
  state: StatusState;
  label: ReactNode;
  className?: string;
}

export function StatusDot({ state, label, className }: StatusDotProps) {
  return (
    <span className={classNames("ui-status", className)}>
      <span className="ui-status-dot" data-state={state} aria-hidden="true" />
      <span className="ui-status-label">{label}</span>
    </span>
  );
}

export interface ChipProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "onClick"> {
  tone?: Tone;
  onClick?: () => void;
  pressed?: boolean;
  icon?: IconName;
  children?: ReactNode;
}

export function Chip({ tone = "neutral", onClick, pressed, icon, className, children, ...rest }: ChipProps) {
  const content = (
    <>
      {icon ? <Icon name={icon} /> : null}
      {children}
    </>
  );
  if (!onClick) {
    return (
      <span className={classNames("ui-chip", "ui-chip--static", className)} data-tone={tone}>
        {content}
      </span>
    );
  }
  return (
    <button
      type="button"
      className={classNames("ui-chip", className)}
      data-tone={tone}
      aria-pressed={pressed}
      onClick={onClick}
      {...rest}
    >
      {content}
    </button>
  );
}

export interface ToolbarProps {
  label: string;
  wrap?: boolean;
  className?: string;
  children?: ReactNode;
}

export function Toolbar({ label, wrap = true, className, children }: ToolbarProps) {
  return (
    <div className={classNames("ui-toolbar", wrap && "ui-toolbar--wrap", className)} role="toolbar" aria-label={label}>
      {children}
    </div>
  );
}

export interface EmptyStateProps {
  title: ReactNode;
  body?: ReactNode;
  icon?: IconName;
  action?: ReactNode;
  className?: string;
}

export function EmptyState({ title, body, icon, action, className }: EmptyStateProps) {
  return (
    <div className={classNames("empty-state", className)}>
      {icon ? (
        <span className="empty-state-icon" aria-hidden="true">
          <Icon name={icon} />
        </span>
      ) : null}
      <h3 className="empty-state-title">{title}</h3>
      {body ? <p className="empty-state-body">{body}</p> : null}
      {action ? <div className="empty-state-action">{action}</div> : null}
    </div>
  );
}

export interface CopyableValueProps {
  label?: string;
  value: string;
  copyButtonLabel: string;
  copyAriaLabel: string;
  copyToClipboard: (value: string) => void;
  className?: string;
}

export function CopyableValue({
  label,
  value,
  copyButtonLabel,
  copyAriaLabel,
  copyToClipboard,
  className,
}: CopyableValueProps) {
  return (
    <div className={classNames("ui-copyable", className)}>
      {label ? <h4 className="ui-copyable-label">{label}</h4> : null}
      <div className="ui-copyable-row">
        {/* Ids and addresses read left to right, also on a right-to-left page. */}
        <code className="ui-copyable-value" dir="ltr">
          {value}
        </code>
        <Button variant="ghost" size="sm" aria-label={copyAriaLabel} onClick={() => copyToClipboard(value)}>
          {copyButtonLabel}
        </Button>
      </div>
    </div>
  );
}
