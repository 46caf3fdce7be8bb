import { describe, expect, it } from "vitest";
import { childElements, parseXml, textContent, XmlError } from "./xml";

describe("parseXml", () => {
  it("resolves namespaces, entities and attribute white space", () => {
    const root = parseXml(`<?xml version="1.0"?><!-- c --><a xmlns="urn:d" xmlns:p="urn:p" p:x="1&#10;2\t3"><p:b>&lt;&#x263A;&amp;<![CDATA[<raw>]]></p:b><c/></a>`);
    expect(root.ns).toBe("urn:d");
    const [b, c] = childElements(root);
    expect([b?.ns, b?.local, textContent(b!)]).toEqual(["urn:p", "b", "<☺&<raw>"]);
    expect(c?.ns).toBe("urn:d");
    expect(root.attributes.find((a) => a.local === "x")?.value).toBe("1\n2 3");
  });

  it("normalises literal line ends, not referenced ones", () => {
    const root = parseXml(`<a x="1\r\n2&#xD;3">one\r\ntwo\rthree&#xD;&#xA;four</a>`);
    expect(root.attributes[0]?.value).toBe("1 2\r3");
    expect(textContent(root)).toBe("one\ntwo\nthree\r\nfour");
  });

  it.each([
    ["", "no root element"],
    ["<a></b>", "does not match"],
    ["<a>", "is not closed"],
    ["<a/><b/>", "content after the root element"],
    ["<p:a/>", "undeclared namespace prefix"],
    ["<a b=c/>", "not quoted"],
    ["<a xmlns:p='u' p:b='1' xmlns:q='u' q:b='2'/>", "duplicate attribute"],
    ["<a>&#0;</a>", "forbidden character"],
    ["<a>\u0001</a>", "forbidden character"],
    ["<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "internal subsets"],
  ])("refuses %j", (text, message) => {
    expect(() => parseXml(text)).toThrow(XmlError);
    expect(() => parseXml(text)).toThrow(message);
  });
});
