// The in-app messages the host should see, newest first, kept in memory for the life of the window.
import { action, computed, makeObservable, observable } from "mobx";

export interface AlertItem {
  id: string;
  message: string;
  createdAt: number;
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

  get count(): number {
    return this.items.length;
  }

  /** Puts a message, already translated, at the front; answers its id, by which it can be dismissed. */
  push(message: string): string {
    const id = crypto.randomUUID();
    this.items.unshift({ id, message, createdAt: Date.now() });
    return id;
  }

  dismiss(id: string): void {
    this.items = this.items.filter((item) => item.id !== id);
  }

  clear(): void {
    this.items = [];
  }
}
