// Stylesheets are bundled by Vite; a side-effect import is all a screen does with one.
declare module "*.css";
