// The reads of the monitoring and run-history views. Neither view polls, and neither keeps what
// it read: every fetch goes to the backend (never fresh, not kept once unused).
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import type { components } from '../../../generated-sources/core/schema';
import { apiClients } from '../../../lib/api/clients';

type S = components['schemas'];
export type MonitoringItem = S['ScenarioMonitoringDto'];
export type HistoryItem = S['ScenarioHistoryDto'];

const api = apiClients.DefaultApi;
const uncached = { staleTime: 0, gcTime: 0 } as const;

export const useChart1 = () =>
  useQuery({
    queryKey: ['getScenariosChart1'],
    queryFn: () => api.getScenariosChart1({ body: {} }) as Promise<S['ScenariosChart1ResponseDto']>,
    ...uncached,
  });

export const useChart2 = () =>
  useQuery({
    queryKey: ['getScenariosChart2'],
    queryFn: () => api.getScenariosChart2({ body: {} }) as Promise<S['ScenariosChart2ResponseDto']>,
    ...uncached,
  });

export const useChart3 = () =>
  useQuery({
    queryKey: ['getScenariosChart3'],
    queryFn: () => api.getScenariosChart3() as Promise<S['ScenariosChart3ResponseDto']>,
    ...uncached,
  });

export const useMonitoringList = (request: Record<string, unknown> | null) =>
  useQuery({
    queryKey: ['getScenariosMonitoring', request],
    queryFn: () => api.getScenariosMonitoring(request!) as Promise<S['ScenariosMonitoringResponseDto']>,
    enabled: request !== null,
    placeholderData: keepPreviousData,
    ...uncached,
  });

export const useRunHistory = (request: Record<string, unknown>) =>
  useQuery({
    queryKey: ['getScenarioHistory', request],
    queryFn: () =>
      api.getScenarioHistory(request as { scenarioId: number }) as Promise<S['ScenarioHistoryResponseDto']>,
    placeholderData: keepPreviousData,
    ...uncached,
  });
