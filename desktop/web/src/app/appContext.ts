// What the main window's components share: its state and the services behind it, created
// once at page start (or by a test) and passed down by context.
import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { HeaderUsageServices } from "./HeaderUsage";
import type { MainApp } from "./mainApp";
import type { SessionKeeper } from "./session";
import type { SettingsModule } from "./settingsStore";
import type { SignInService } from "./signInService";

export interface AppServices {
  app: MainApp;
  settings: SettingsModule;
  keeper: SessionKeeper;
  signIn: SignInService;
  // The header's quota and AI scan loads and the paid-plan request.
  usage: HeaderUsageServices;
  inDesktop: boolean;
  // The version the shell reports, or null outside it.
  version: string | null;
  markOAuthSessionComplete(): void;
}

export const AppContext = createContext<AppServices | null>(null);

export function useServices(): AppServices {
  const services = useContext(AppContext);
  if (!services) throw new Error("AppContext is missing");
  return services;
}
