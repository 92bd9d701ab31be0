// The placeholder a page shows while its code loads.
import { Spin } from 'antd';

export function PageLoading() {
  return (
    <div className="vorn-page-loading">
      <Spin size="large" />
    </div>
  );
}
