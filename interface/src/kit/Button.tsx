import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { classNames } from "./classNames";
import { Icon } from "./Icon";
import type { IconName } from "./icons";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";
export type ButtonSize = "sm" | "md" | "lg";

export interface SpinnerProps {
  label?: string;
  size?: "sm" | "md" | "lg";
  className?: string;
}

export function Spinner({ label, size = "sm", className }: SpinnerProps) {
  return (
    <span
      className={classNames("ui-spinner", className)}
      data-size={size}
      role={label ? "status" : undefined}
      aria-label={label || undefined}
      aria-hidden={label ? undefined : true}
    />
  );
}

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  loading?: boolean;
  iconOnly?: boolean;
  fullWidth?: boolean;
  icon?: IconName;
  endIcon?: IconName;
  children?: ReactNode;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  {
    variant = "secondary",
    size = "md",
    loading = false,
    iconOnly = false,
    fullWidth = false,
    icon,
    endIcon,
    type = "button",
    disabled = false,
    className,
    children,
    ...rest
  },
  ref,
) {
  const hasChildren = children !== undefined && children !== null && children !== false && children !== "";
  return (
    <button
      ref={ref}
      type={type}
      className={classNames("ui-button", className)}
      data-variant={variant}
      data-size={size}
      data-full-width={fullWidth ? "true" : undefined}
      data-icon-only={iconOnly ? "true" : undefined}
      data-loading={loading ? "true" : undefined}
      aria-busy={loading ? true : undefined}
      disabled={disabled || loading}
      {...rest}
    >
      {loading ? <Spinner size="sm" /> : icon ? <Icon name={icon} /> : null}
      {hasChildren ? <span className="ui-button-label">{children}</span> : null}
      {endIcon ? <Icon name={endIcon} /> : null}
    </button>
  );
});
