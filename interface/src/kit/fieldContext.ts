import { createContext, useContext } from "react";

/** What a Field hands to the one control inside it. */
export interface FieldContextValue {
  id: string;
  describedBy?: string;
  invalid: boolean;
}

export const FieldContext = createContext<FieldContextValue | null>(null);

export interface ControlWiringProps {
  id?: string;
  describedBy?: string;
  invalid?: boolean;
}

/** The control's id, aria-describedby and aria-invalid: its own properties first, else the enclosing Field's. */
export function useControlWiring({ id, describedBy, invalid }: ControlWiringProps) {
  const field = useContext(FieldContext);
  const isInvalid = invalid ?? field?.invalid ?? false;
  return {
    id: id ?? field?.id,
    "aria-describedby": describedBy ?? field?.describedBy,
    "aria-invalid": isInvalid ? (true as const) : undefined,
  };
}
