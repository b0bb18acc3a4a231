import { useEffect, useId, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode, type RefObject } from "react";
import { createPortal } from "react-dom";
import { Button } from "./Button";
import { classNames } from "./classNames";
import { pushModal, removeModal, type ModalEntry } from "./modalStack";

export interface ModalLayerProps {
  onClose: () => void;
  className?: string;
  children?: ReactNode;
}

/** A backdrop in the document body that is on the modal stack while it is shown. */
export function ModalLayer({ onClose, className, children }: ModalLayerProps) {
  const backdropRef = useRef<HTMLDivElement>(null);
  const latestClose = useRef(onClose);
  latestClose.current = onClose;

  useLayoutEffect(() => {
    const backdrop = backdropRef.current;
    if (!backdrop) return;
    const previouslyFocused = document.activeElement as HTMLElement | null;
    const entry: ModalEntry = { backdrop, close: () => latestClose.current() };
    pushModal(entry);
    return () => {
      removeModal(entry);
      if (previouslyFocused && previouslyFocused.isConnected) previouslyFocused.focus({ preventScroll: true });
    };
  }, []);

  return createPortal(
    <div ref={backdropRef} className={classNames("ui-modal-backdrop", className)}>
      {children}
    </div>,
    document.body,
  );
}

export type DialogSize = "sm" | "md" | "lg";

export interface DialogProps {
  title: ReactNode;
  subtitle?: ReactNode;
  onClose: () => void;
  closeLabel?: string;
  headerActions?: ReactNode;
  actions?: ReactNode;
  size?: DialogSize;
  initialFocusRef?: RefObject<HTMLElement | null>;
  onKeyDown?: (event: KeyboardEvent<HTMLDivElement>) => void;
  className?: string;
  children?: ReactNode;
}

export function Dialog({
  title,
  subtitle,
  onClose,
  closeLabel,
  headerActions,
  actions,
  size = "sm",
  initialFocusRef,
  onKeyDown,
  className,
  children,
}: DialogProps) {
  const titleId = `dialog-title${useId()}`;
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const target = initialFocusRef?.current ?? box.current;
    target?.focus({ preventScroll: true });
  }, [initialFocusRef]);

  const hasChildren = children !== undefined && children !== null && children !== false;
  return (
    <ModalLayer onClose={onClose}>
      <div
        ref={box}
        className={classNames("ui-dialog", className)}
        data-size={size}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <header className="ui-dialog-header">
          <div className="ui-dialog-heading">
            <h2 className="ui-dialog-title" id={titleId}>
              {title}
            </h2>
            {subtitle ? <p className="ui-dialog-subtitle">{subtitle}</p> : null}
          </div>
          {headerActions || closeLabel ? (
            <div className="ui-dialog-header-actions">
              {headerActions}
              {closeLabel ? (
                <Button variant="ghost" size="sm" onClick={onClose}>
                  {closeLabel}
                </Button>
              ) : null}
            </div>
          ) : null}
        </header>
        {hasChildren ? <div className="ui-dialog-body">{children}</div> : null}
        {actions ? <footer className="ui-dialog-actions">{actions}</footer> : null}
      </div>
    </ModalLayer>
  );
}
