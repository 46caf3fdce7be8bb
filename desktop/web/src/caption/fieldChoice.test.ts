// The template list and favourites steps of "Add IPTC Field".
import { expect, it } from "vitest";
import { addAllFavourites, addChosenField, toggledFavourites } from "./fieldChoice";

const caption = { fieldKey: "caption", template: "[PEOPLE,] [PLURAL] an event", guestMode: false };

it.each([
  ["", { error: "Select a field first" }],
  ["caption", { error: "This field has already been added" }],
  ["city", { value: [caption, { fieldKey: "city", template: "[PEOPLE,]", guestMode: false }] }],
])("adding %j", (chosen, step) => expect(addChosenField([caption], chosen)).toEqual(step));

it.each([
  [["caption"], "All favourite fields are already in this template", 1],
  [["caption", "city"], "Added 1 favourite field", 2],
  [["city", "event"], "Added 2 favourite fields", 3],
])("adding all of %j", (favourites, success, count) => {
  const step = addAllFavourites([caption], favourites);
  expect(step).toMatchObject({ success });
  expect("value" in step && step.value.length).toBe(count);
});

it.each([
  [["caption"], "", { error: "Select a field first" }],
  [["caption"], "caption", { error: "Keep at least one favourite field" }],
  [["caption", "city"], "caption", { value: ["city"], success: "Removed from favourites" }],
  [["caption"], "city", { value: ["caption", "city"], success: "Added to favourites" }],
])("the star on %j for %j", (favourites, chosen, step) => expect(toggledFavourites(favourites, chosen)).toEqual(step));
