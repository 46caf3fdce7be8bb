// When the header stacks its parts on separate rows: as soon as they no longer fit in one,
// and back to one row only with some room to spare, so that it does not flicker at the edge.
export const unstackMargin = 16;

export function headerStacks(available: number, needed: number, stacked: boolean): boolean {
  return stacked ? available < needed + unstackMargin : available < needed;
}
