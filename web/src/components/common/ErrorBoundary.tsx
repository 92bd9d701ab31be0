// The frame's error boundary: a refused request shows the forbidden page, any other error with a
// stack the error page. It resets when the address changes.
import { Component, useEffect, useState, type ReactNode } from 'react';
import { useLocation } from 'react-router';
import { forbiddenSignal, isForbidden } from '../../lib/api/errors';
import { ErrorPage, ForbiddenPage } from '../../pages/Error/ErrorPages';

interface Props {
  children: ReactNode;
  resetKey: string;
  forbidden: boolean;
  onReset(): void;
}

interface State {
  error: unknown;
  resetKey: string;
}

class Boundary extends Component<Props, State> {
  state: State = { error: null, resetKey: this.props.resetKey };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    if (props.resetKey !== state.resetKey) return { error: null, resetKey: props.resetKey };
    return null;
  }

  render() {
    const { error } = this.state;
    const reset = () => {
      this.setState({ error: null });
      this.props.onReset();
    };
    if (this.props.forbidden || (error && isForbidden(error))) return <ForbiddenPage onReset={reset} />;
    if (error instanceof Error && error.stack) return <ErrorPage error={error} />;
    if (error) return null;
    return this.props.children;
  }
}

export function FrameErrorBoundary({ children }: { children: ReactNode }) {
  const location = useLocation();
  const [forbidden, setForbidden] = useState<string | null>(null);
  useEffect(() => forbiddenSignal.subscribe(() => setForbidden(location.pathname)), [location.pathname]);
  // Leaving for another address clears the forbidden state (the page itself moves to "/ui/403").
  const active = forbidden !== null && (forbidden === location.pathname || location.pathname === '/ui/403');
  useEffect(() => {
    if (forbidden !== null && !active) setForbidden(null);
  }, [forbidden, active]);
  return (
    <Boundary resetKey={location.pathname} forbidden={active} onReset={() => setForbidden(null)}>
      {children}
    </Boundary>
  );
}
