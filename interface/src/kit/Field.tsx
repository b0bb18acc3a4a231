import { useId, useMemo, type ReactNode } from "react";
import { classNames } from "./classNames";
import { FieldContext } from "./fieldContext";
import { InfoPopover } from "./InfoPopover";

export interface FieldProps {
  label: string;
  caption?: ReactNode;
  info?: string;
  error?: string;
  required?: boolean;
  htmlFor?: string;
  className?: string;
  children: ReactNode;
}

export function Field({ label, caption, info, error, required = false, htmlFor, className, children }: FieldProps) {
  const generated = `field${useId()}`;
  const id = htmlFor ?? generated;
  const hasCaption = caption !== undefined && caption !== null && caption !== "";
  const hasError = error !== undefined && error !== "";
  const captionId = hasCaption ? `${id}-caption` : undefined;
  const errorId = hasError ? `${id}-error` : undefined;
  const describedBy = [captionId, errorId].filter(Boolean).join(" ") || undefined;
  const context = useMemo(() => ({ id, describedBy, invalid: hasError }), [id, describedBy, hasError]);
  return (
    <div className={classNames("ui-field", className)}>
      <div className="ui-field-label-row">
        <label className="ui-field-label" htmlFor={id}>
          {label}
        </label>
        {required ? (
          <span className="ui-field-required" aria-hidden="true">
            *
          </span>
        ) : null}
        {info ? <InfoPopover label={label} body={info} /> : null}
      </div>
      <FieldContext.Provider value={context}>{children}</FieldContext.Provider>
      {hasCaption ? (
        <p className="field-caption" id={captionId}>
          {caption}
        </p>
      ) : null}
      {hasError ? (
        <p className="ui-field-error" id={errorId} role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}

export interface FieldsetProps {
  legend: string;
  description?: string;
  columns?: number;
  className?: string;
  children: ReactNode;
}

export function Fieldset({ legend, description, columns = 2, className, children }: FieldsetProps) {
  return (
    <fieldset className={classNames("ui-fieldset", className)}>
      <legend className="ui-fieldset-legend">{legend}</legend>
      {description ? <p className="ui-fieldset-description">{description}</p> : null}
      <div className="ui-fieldset-body" data-columns={columns}>
        {children}
      </div>
    </fieldset>
  );
}
