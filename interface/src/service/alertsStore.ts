// The in-app messages the host should see, newest first, kept in memory for the life of the window. An all-clear
// (a fault is over) is listed but not counted.
import { action, computed, makeObservable, observable } from "mobx";

export interface AlertItem {
  id: string;
  message: string;
  createdAt: number;
  /** Good news (a fault is over): listed, not counted. */
  allClear?: boolean;
}

export interface AlertOptions {
  allClear?: boolean;
}

export class AlertsStore {
  items: AlertItem[] = [];

  constructor() {
    makeObservable(this, {
      items: observable,
      count: computed,
      push: action.bound,
      dismiss: action.bound,
      clear: action.bound,
    });
  }

  /** The alerts that ask for the host's attention: every one but the all-clears. */
  get count(): number {
    return this.items.filter((item) => !item.allClear).length;
  }

  /** Puts a message, already translated, at the front; answers its id, by which it can be dismissed. */
  push(message: string, { allClear = false }: AlertOptions = {}): string {
    const id = crypto.randomUUID();
    this.items.unshift({ id, message, createdAt: Date.now(), ...(allClear ? { allClear } : {}) });
    return id;
  }

  dismiss(id: string): void {
    this.items = this.items.filter((item) => item.id !== id);
  }

  clear(): void {
    this.items = [];
  }
}
