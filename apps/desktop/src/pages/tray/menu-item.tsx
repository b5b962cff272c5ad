import styles from "./tray.module.css";

export interface MenuItemProps {
  children: string;
  onClick?: () => void;
}

/** One line of the tray's menu. */
export function MenuItem({ children, onClick }: MenuItemProps) {
  return (
    <button type="button" className={styles.menuItem} onClick={onClick}>
      {children}
    </button>
  );
}
