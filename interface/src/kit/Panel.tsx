import { useId, type ReactNode } from "react";
import { classNames } from "./classNames";

export interface PanelHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  id?: string;
  className?: string;
}

export function PanelHeader({ title, subtitle, actions, id, className }: PanelHeaderProps) {
  return (
    <header className={classNames("ui-panel-header", className)}>
      <div className="ui-panel-heading">
        <h2 className="ui-panel-title" id={id}>
          {title}
        </h2>
        {subtitle ? <p className="ui-panel-subtitle">{subtitle}</p> : null}
      </div>
      {actions ? <div className="ui-panel-actions">{actions}</div> : null}
    </header>
  );
}

export type PanelTone = "default" | "live" | "quiet";

export interface PanelProps {
  title?: ReactNode;
  subtitle?: ReactNode;
  actions?: ReactNode;
  tone?: PanelTone;
  scroll?: boolean;
  padded?: boolean;
  className?: string;
  children?: ReactNode;
  "data-testid"?: string;
}

export function Panel({
  title,
  subtitle,
  actions,
  tone = "default",
  scroll = false,
  padded = true,
  className,
  children,
  "data-testid": testId,
}: PanelProps) {
  const titleId = `panel-title${useId()}`;
  const hasTitle = title !== undefined && title !== null && title !== "";
  return (
    <section
      className={classNames("ui-panel", className)}
      data-tone={tone}
      aria-labelledby={hasTitle ? titleId : undefined}
      data-testid={testId}
    >
      {hasTitle ? <PanelHeader id={titleId} title={title} subtitle={subtitle} actions={actions} /> : null}
      <div className={classNames("ui-panel-body", scroll && "ui-panel-body--scroll")} data-padded={String(padded)}>
        {children}
      </div>
    </section>
  );
}
